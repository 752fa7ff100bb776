// The start that every mode talking to a server shares: the login's secrets
// read, the session's own files (log, CA file) checked, the --insecure warning,
// and then the connection and login settings on the component. A mode reads
// its own input where it belongs among these checks (ReadLocal) and keeps the
// exit statuses of its own family (the sendmail mode's come from sysexits.h).
#pragma once

#include <functional>
#include <optional>

#include "cli/CommandLine.h"
#include "cli/ExitStatus.h"
#include "cli/Secrets.h"
#include "smtp/Smtp.h"

namespace smtpqel::cli {

class SessionPreamble {
 public:
  // The exit status for each kind of local problem.
  struct Statuses {
    int secretProblem;  // a password or token that cannot be read
    int fileProblem;    // a file (or standard input) that cannot be used
  };

  // logsIn is false for a session that logs in nowhere (a probe, a saved
  // message): then no secret is read and no login is set. The request must
  // outlive the preamble.
  SessionPreamble(const SendRequest& request, bool logsIn, Statuses statuses);

  // The checks on this machine, in this order: the secrets (a prompt comes
  // first, before any input typed on the terminal); `beforeSessionFiles`; the
  // session files; `afterSessionFiles`. The two are the mode's own reading and
  // may throw LocalFileProblem. Returns nothing when all could be used;
  // otherwise the problem is printed and its status returned.
  std::optional<int> ReadLocal(const std::function<void()>& beforeSessionFiles = {},
                               const std::function<void()>& afterSessionFiles = {});
  // The --insecure warning on standard error, when it is given.
  void Warn() const;
  // The connection settings, then the login with the secrets ReadLocal read,
  // which move into the component: called once.
  void Apply(TSMTP& smtp);

 private:
  const SendRequest& request_;
  bool logsIn_;
  Statuses statuses_;
  LoginSecrets secrets_;
};

// The statuses of smtpqel's own modes, which tell both kinds apart no further.
inline constexpr SessionPreamble::Statuses kLocalFileErrorStatuses{ToInt(ExitStatus::LocalFileError),
                                                                   ToInt(ExitStatus::LocalFileError)};

}  // namespace smtpqel::cli
