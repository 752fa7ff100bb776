#include "cli/SessionSettings.h"

#include <cstdio>

#include "cli/LocalFiles.h"
#include "cli/TerminalText.h"

namespace smtpqel::cli {

void ApplyConnectionSettings(TSMTP& smtp, const SendRequest& request) {
  smtp.SetServer(request.server);
  if (request.timeoutSeconds) smtp.SetTimeOut(*request.timeoutSeconds);
  smtp.SetLogFileName(request.logFile);
  smtp.SetSecurity(request.security);
  smtp.SetCAFile(request.caFile);
  smtp.SetVerifyCertificate(!request.insecure);
}

void ApplyDeliveryOptions(TSMTP& smtp, const SendRequest& request) {
  smtp.SetDsnNotify(request.dsnNotify);
  smtp.SetDsnReturn(request.dsnReturn);
  smtp.SetDsnEnvelopeId(request.dsnEnvelopeId);
  smtp.SetRequireTLS(request.requireTls);
}

void ApplyLogin(TSMTP& smtp, const SendRequest& request, LoginSecrets secrets) {
  smtp.SetUserName(secrets.userName.empty() ? request.userName : secrets.userName);
  smtp.SetPassword(std::move(secrets.password));
  smtp.SetAccessToken(std::move(secrets.accessToken));
  smtp.SetAllowPlainTextLogin(request.allowPlainTextLogin);
}

void CheckSessionFiles(const SendRequest& request) {
  if (!request.logFile.empty()) CheckLogFile(request.logFile);
  if (!request.caFile.empty()) CheckReadableFile(request.caFile, "CA file (--cacert)");
}

void WarnIfInsecure(const SendRequest& request) {
  if (request.insecure)
    std::fputs("smtpqel: warning: --insecure: the server's certificate is not checked, so anyone on the way "
               "can read and change the session\n", stderr);
}

void PrintProblem(const std::string& line) {
  const std::string safe = TerminalSafe(line);
  std::fprintf(stderr, "smtpqel: %.*s\n", static_cast<int>(safe.size()), safe.data());
}

int Refuse(ExitStatus status, const std::string& line) {
  PrintProblem(line);
  return ToInt(status);
}

}  // namespace smtpqel::cli
