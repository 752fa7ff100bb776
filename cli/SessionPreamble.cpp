#include "cli/SessionPreamble.h"

#include <utility>

#include "cli/LocalFiles.h"
#include "cli/SessionSettings.h"

namespace smtpqel::cli {

SessionPreamble::SessionPreamble(const SendRequest& request, bool logsIn, Statuses statuses)
    : request_(request), logsIn_(logsIn), statuses_(statuses) {}

std::optional<int> SessionPreamble::ReadLocal(const std::function<void()>& beforeSessionFiles,
                                              const std::function<void()>& afterSessionFiles) {
  try {
    if (logsIn_) secrets_ = ReadLoginSecrets(request_);
    if (beforeSessionFiles) beforeSessionFiles();
    CheckSessionFiles(request_);
    if (afterSessionFiles) afterSessionFiles();
  } catch (const SecretProblem& problem) {
    PrintProblem(problem.what());
    return statuses_.secretProblem;
  } catch (const LocalFileProblem& problem) {
    PrintProblem(problem.what());
    return statuses_.fileProblem;
  }
  return std::nullopt;
}

void SessionPreamble::Warn() const { WarnIfInsecure(request_); }

void SessionPreamble::Apply(TSMTP& smtp) {
  ApplyConnectionSettings(smtp, request_);
  // A program with no old callers greets with EHLO and uses what the server
  // offers to save round trips; HELO stays the fallback after a 5xx to EHLO.
  smtp.SetPipelining(true);
  smtp.SetSpareRoundTrips(true);
  ApplyDeliveryOptions(smtp, request_);
  if (logsIn_) ApplyLogin(smtp, request_, std::move(secrets_));
}

}  // namespace smtpqel::cli
