// Follows one TSMTP session through its two events: remembers the phase (so a
// failure can be told in words), echoes the session log as it grows (-v,
// terminal-safe), draws the progress bar, and stops the send before "MAIL FROM" is answered
// when the component has dropped the attachments because one could not be
// encoded (it would otherwise send the message with a note instead).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/FailureReport.h"
#include "cli/ProgressBar.h"
#include "smtp/Smtp.h"

namespace smtpqel::cli {

class SessionWatcher {
 public:
  struct Settings {
    bool echoLog = false;                  // print each new log line to `err`
    bool showProgress = false;             // draw a progress bar on `err`
    std::vector<std::string> attachments;  // paths, in the component's order
    std::FILE* err = stderr;
  };

  // Installs the component's OnStatusChange and OnProgress handlers.
  SessionWatcher(TSMTP& smtp, Settings settings);
  // Removes them again.
  ~SessionWatcher();
  SessionWatcher(const SessionWatcher&) = delete;
  SessionWatcher& operator=(const SessionWatcher&) = delete;

  // Called once Send has returned or raised: echoes the last log lines and
  // erases the progress bar.
  void Finish();
  // What is known of the session, for DescribeFailure.
  SessionFacts Facts() const;

 private:
  void StatusChanged();
  void ProgressReported();
  void EchoNewLogLines();
  void DrawProgress();
  std::string AttachmentLabel() const;

  TSMTP& smtp_;
  Settings settings_;
  std::unique_ptr<ProgressBar> bar_;
  std::size_t logStart_;       // the component's log lines from earlier sessions
  std::size_t logEchoed_;      // lines printed so far with -v
  std::uint32_t logNumber_;    // the component's session log the counts are of
  // Starts the counts afresh once the component began a new session log.
  void FollowSessionLog();
  TPhase phase_ = TPhase::Idle;
  std::optional<std::size_t> bodyLinesBeforeEncoding_;  // set when the encoding began
  bool attachmentsUnencodable_ = false;
  std::size_t partIndex_ = 0;  // attachment being sent, counted by its progress starting again
  int lastPercent_ = 0;
};

}  // namespace smtpqel::cli
