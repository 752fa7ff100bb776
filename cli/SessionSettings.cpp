/*
 * Carries a send request over to the mail component and the OAuth settings, and reports local
 * problems on standard error. SessionPreamble drives it in a fixed order: CheckSessionFiles runs
 * before any setting is applied, then the connection settings, the delivery options and, for a
 * session that logs in, ApplyLogin. Nothing is kept between calls; the request is only read, while
 * the login secrets are taken by value and moved on.
 */
#include "cli/SessionSettings.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/LocalFiles.h"
#include "cli/TerminalText.h"
#include "smtp/OAuthTokenSource.h"

namespace smtpqel::cli {

void ApplyConnectionSettings(TSMTP& smtp, const SendRequest& request) {
  smtp.SetServer(request.server);
  // Without a time-out in the request the component keeps its own; a 0 given is passed on, unlike
  // in OAuthSettingsOf.
  if (request.timeoutSeconds) smtp.SetTimeOut(*request.timeoutSeconds);
  smtp.SetLogFileName(request.logFile);
  smtp.SetSecurity(request.security);
  smtp.SetCAFile(request.caFile);
  smtp.SetClientCertificate(request.clientCertificate);
  smtp.SetVerifyCertificate(!request.insecure);
  smtp.SetCertificateFingerprint(request.tlsFingerprint);
  smtp.SetHeloName(request.heloName);
}

void ApplyDeliveryOptions(TSMTP& smtp, const SendRequest& request) {
  smtp.SetDsnNotify(request.dsnNotify);
  smtp.SetDsnReturn(request.dsnReturn);
  smtp.SetDsnEnvelopeId(request.dsnEnvelopeId);
  smtp.SetRequireTLS(request.requireTls);
}

std::string TokenCacheFolder() {
#ifdef _WIN32
  return {};  // the program's tokens stay in its process on Windows
#else
  // An empty variable counts as unset: XDG_CACHE_HOME="" with HOME=/home/u gives
  // /home/u/.cache/smtpqel.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) return std::string(xdg) + "/smtpqel";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.cache/smtpqel";
  return {};
#endif
}

TOAuthSettings OAuthSettingsOf(const SendRequest& request, const TSecret& clientSecret) {
  const OAuthRequest& o = request.oauth;
  TOAuthSettings settings;
  // A name that is not recognised becomes None here and raises no error.
  settings.provider = OAuthProviderFromName(o.provider).value_or(TOAuthProvider::None);
  settings.tenant = o.tenant;
  settings.clientId = o.clientId;
  settings.clientSecret = clientSecret.Reveal();
  settings.certificate = o.certificate;
  settings.serviceAccount = o.serviceAccount;
  settings.refreshTokenFile = o.refreshTokenFile;
  settings.tokenUrl = o.tokenUrl;
  settings.scope = o.scope;
  settings.userName = request.userName;
  // --cacert and --insecure thus govern the token requests as well as the mail session.
  settings.trust = THttpsTrust{request.caFile, request.insecure};
  // Tested before the cast, since a negative number would wrap to a huge unsigned one; 30 gives
  // 30000 ms, and 0 or no value keeps the default.
  if (request.timeoutSeconds && *request.timeoutSeconds > 0)
    settings.timeoutMs = static_cast<unsigned>(*request.timeoutSeconds) * 1000u;
  return settings;
}

void ApplyLogin(TSMTP& smtp, const SendRequest& request, LoginSecrets secrets) {
  if (request.oauth.Active())
    smtp.SetTokenSource(std::make_shared<TOAuthTokenSource>(OAuthSettingsOf(request, secrets.clientSecret),
                                                            TokenCacheFolder()));
  // A user name that came with the secrets wins over the one in the request.
  smtp.SetUserName(secrets.userName.empty() ? request.userName : secrets.userName);
  smtp.SetPassword(std::move(secrets.password));
  smtp.SetAccessToken(std::move(secrets.accessToken));
  smtp.SetAllowPlainTextLogin(request.allowPlainTextLogin);
}

// An empty path means the option is not in use; the first file that fails throws, so later ones go
// unchecked.
void CheckSessionFiles(const SendRequest& request) {
  if (!request.logFile.empty()) CheckLogFile(request.logFile);
  if (!request.caFile.empty()) CheckReadableFile(request.caFile, "CA file (--cacert)");
  if (!request.clientCertificate.empty())
    CheckReadableFile(request.clientCertificate, "client certificate file (--client-cert)");
}

void WarnIfInsecure(const SendRequest& request) {
  if (request.insecure)
    std::fputs("smtpqel: warning: --insecure: the server's certificate is not checked, so anyone on the way "
               "can read and change the session\n", stderr);
}

void PrintProblem(const std::string& line) {
  // A NUL becomes the visible text \x00 here, so %.*s does not stop at it, and a line feed becomes
  // \x0a, which keeps the report on one line.
  const std::string safe = TerminalSafe(line);
  std::fprintf(stderr, "smtpqel: %.*s\n", static_cast<int>(safe.size()), safe.data());
}

int Refuse(ExitStatus status, const std::string& line) {
  PrintProblem(line);
  return ToInt(status);
}

}  // namespace smtpqel::cli
