#include "cli/SessionWatcher.h"

#include "cli/TerminalText.h"

namespace smtpqel::cli {
namespace {

std::string FileNameOf(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

SessionWatcher::SessionWatcher(TSMTP& smtp, Settings settings)
    : smtp_(smtp),
      settings_(std::move(settings)),
      logStart_(smtp.Log().Count()),
      logEchoed_(logStart_),
      logNumber_(smtp.SessionLogNumber()) {
  if (settings_.showProgress) bar_ = std::make_unique<ProgressBar>(settings_.err);
  smtp_.OnStatusChange = [this](TSMTP&) { StatusChanged(); };
  smtp_.OnProgress = [this](TSMTP&) { ProgressReported(); };
}

SessionWatcher::~SessionWatcher() {
  smtp_.OnStatusChange = nullptr;
  smtp_.OnProgress = nullptr;
}

void SessionWatcher::StatusChanged() {
  EchoNewLogLines();
  const TPhase now = static_cast<TPhase>(smtp_.Status());
  // Our own Cancel reports phase 8; the failure happened in the phase before.
  if (now == TPhase::Canceled) return;
  phase_ = now;
  lastPercent_ = 0;
  partIndex_ = 0;
  if (now == TPhase::Encoding) bodyLinesBeforeEncoding_ = smtp_.Body().Count();
  // The envelope comes right after the encoding. Lines added to the body in
  // between are the component's note that the attachments were dropped:
  // stop before the message goes out without them.
  if (now == TPhase::Envelope && bodyLinesBeforeEncoding_ && smtp_.Body().Count() > *bodyLinesBeforeEncoding_) {
    attachmentsUnencodable_ = true;
    smtp_.Cancel();
  }
  DrawProgress();
}

void SessionWatcher::ProgressReported() {
  EchoNewLogLines();
  const int percent = smtp_.Progress();
  // Each attachment is reported from 0 to 100 in turn.
  if (phase_ == TPhase::Attachments && percent < lastPercent_) ++partIndex_;
  lastPercent_ = percent;
  DrawProgress();
}

void SessionWatcher::FollowSessionLog() {
  if (smtp_.SessionLogNumber() == logNumber_) return;
  logNumber_ = smtp_.SessionLogNumber();
  logStart_ = 0;
  logEchoed_ = 0;
}

void SessionWatcher::EchoNewLogLines() {
  FollowSessionLog();
  if (!settings_.echoLog) return;
  const TStringList& log = smtp_.Log();
  for (; logEchoed_ < log.Count(); ++logEchoed_) {
    const std::string line = TerminalSafe(log[logEchoed_]);
    std::fprintf(settings_.err, "%.*s\n", static_cast<int>(line.size()), line.data());
  }
  std::fflush(settings_.err);
}

std::string SessionWatcher::AttachmentLabel() const {
  const auto& paths = settings_.attachments;
  const std::size_t i = partIndex_;
  return "sending " + FileNameOf(paths[i]) + " (" + std::to_string(i + 1) + "/" + std::to_string(paths.size()) + ")";
}

void SessionWatcher::DrawProgress() {
  if (!bar_) return;
  switch (phase_) {
    case TPhase::Preparing: bar_->Show("connecting", 0); break;
    case TPhase::Encoding: bar_->Show("encoding attachments", lastPercent_); break;
    case TPhase::Body: bar_->Show("sending the body", lastPercent_); break;
    case TPhase::Attachments:
      // After the last part the percentage drops to 0 once more: the message
      // is out and the server's verdict is awaited.
      if (partIndex_ < settings_.attachments.size())
        bar_->Show(AttachmentLabel(), lastPercent_);
      else
        bar_->Show("waiting for the server", 100);
      break;
    default: break;  // short steps: the bar keeps what it showed
  }
}

void SessionWatcher::Finish() {
  EchoNewLogLines();
  if (bar_) bar_->Clear();
}

SessionFacts SessionWatcher::Facts() const {
  SessionFacts facts;
  facts.failure = smtp_.LastFailure();
  facts.attachmentsUnencodable = attachmentsUnencodable_;
  return facts;
}

}  // namespace smtpqel::cli
