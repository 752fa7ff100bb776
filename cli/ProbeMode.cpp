// --probe: one session that reads the greeting and the extensions, starts TLS
// when it can, and leaves with QUIT. No message, no login.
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
#include "mailbase/MailErrors.h"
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
