// --probe: one session that reads the greeting and the extensions, starts TLS
// when it can, and leaves with QUIT. No message, no login. With the --oauth2-
// settings a token is fetched first (or taken from the cache) and, when it is
// a JWT, its claims that matter for SMTP are shown with what is wrong with them.
#include <cstdio>
#include <optional>
#include <string>

#include "cli/ExitStatus.h"
#include "cli/FailureReport.h"
#include "cli/Modes.h"
#include "cli/ProbeReport.h"
#include "cli/SessionPreamble.h"
#include "cli/SessionSettings.h"
#include "cli/SessionWatcher.h"
#include "cli/TerminalText.h"
#include "cli/Secrets.h"
#include "mailbase/MailErrors.h"
#include "oauth/OAuthError.h"
#include "oauth/TokenClaims.h"
#include "oauth/TokenClient.h"
#include "smtp/Smtp.h"

namespace smtpqel::cli {
namespace {

// A probe asks a few questions: without --timeout, a silent port (the usual
// sign of a mode mix-up) is told after this long instead of a minute.
constexpr int kProbeTimeoutSeconds = 10;

ProbeEnd EndOf(const std::exception& error) {
  if (dynamic_cast<const ETimedOutError*>(&error)) return ProbeEnd::TimedOut;
  if (const auto* tls = dynamic_cast<const ETlsError*>(&error))
    return tls->Cause() == platform::TlsFailure::NotTls ? ProbeEnd::NotTls : ProbeEnd::Other;
  if (dynamic_cast<const EMailError*>(&error)) return ProbeEnd::Garbled;
  return ProbeEnd::Other;
}

// Prints the token's report; false (with the problem printed) when none could be had.
bool ProbeToken(const SendRequest& request) {
  try {
    const TSecret clientSecret = SecretFrom(request.oauth.clientSecret, "OAuth client secret");
    TOAuthClient client(OAuthSettingsOf(request, clientSecret), TokenCacheFolder());
    const std::string token = client.AccessToken([](const std::string& line) {
      std::printf("oauth: %s\n", TerminalSafe(line).c_str());
    });
    const std::optional<TTokenClaims> claims = SmtpTokenClaims(token, client.Clock());
    if (!claims) {
      std::printf("token: opaque (not a JWT), %zu characters\n", token.size());
      return true;
    }
    std::printf("token: a JWT\n");
    for (const std::string& line : claims->lines) std::printf("  %s\n", TerminalSafe(line).c_str());
    for (const std::string& warning : claims->warnings) std::printf("warning: %s\n", TerminalSafe(warning).c_str());
    return true;
  } catch (const SecretProblem& problem) {
    PrintProblem(problem.what());
  } catch (const Exception& problem) {
    PrintProblem(WithOptionNames(problem.Message()));
  }
  return false;
}

}  // namespace

int RunProbe(const SendRequest& given) {
  SendRequest request = given;
  if (!request.timeoutSeconds) request.timeoutSeconds = kProbeTimeoutSeconds;
  // No login: a probe needs no secret.
  SessionPreamble preamble(request, false, kLocalFileErrorStatuses);
  if (const std::optional<int> status = preamble.ReadLocal()) return *status;
  preamble.Warn();
  TSMTP smtp;
  preamble.Apply(smtp);
  SessionWatcher::Settings watch;
  watch.echoLog = request.verbose;
  SessionWatcher watcher(smtp, std::move(watch));
  TProbeFacts facts;
  if (request.oauth.Active() && !ProbeToken(request)) return ToInt(ExitStatus::Rejected);
  std::printf("server: %s\n", request.server.c_str());
  try {
    smtp.Probe(facts);
    watcher.Finish();
    std::fputs(ProbeReport(facts, request.insecure).c_str(), stdout);
    return ToInt(ExitStatus::Success);
  } catch (const std::exception& error) {
    watcher.Finish();
    std::fputs(ProbeReport(facts, request.insecure).c_str(), stdout);
    std::fflush(stdout);
    const Failure failure = DescribeFailure(error, watcher.Facts());
    // The probe's own advice knows more of the session than the failure's
    // hint: it replaces it.
    const std::string advice = PortModeAdvice(facts, EndOf(error));
    PrintProblem(advice.empty() ? failure.line : LineWithoutHint(failure));
    if (!advice.empty()) PrintProblem(advice);
    return ToInt(failure.status);
  }
}

}  // namespace smtpqel::cli
