// The exit statuses of smtpqel, one per kind of failure a script may want to
// tell apart (retry later, fix the command, fix a file). docs/smtpqel.1.md and
// the --help text list them; keep the three in step.
#pragma once

namespace smtpqel::cli {

enum class ExitStatus : int {
  Success = 0,         // sent (the server accepted the message), or --help, --version
  OtherFailure = 1,    // an unexpected failure, or a reply that makes no sense
  UsageError = 2,      // bad or missing options, or text that cannot be sent
  LocalFileError = 3,  // the body file, an attachment, the log file or a secret cannot be used
  ConnectionFailed = 4,// the server cannot be resolved, reached, or dropped the line
  Rejected = 5,        // the server refused the session, a recipient or the message for good (5xx)
  TimedOut = 6,        // the server did not answer within --timeout
  RefusedForNow = 7,   // the server refused for now (4xx: greylisting, a full queue); retry later
  SentWithRefusals = 8,// sent (--allow-refused), but some recipients were refused
  TrustRefused = 9,    // the server's certificate or TLS was refused: fix the trust or the server; retrying will not help
};

constexpr int ToInt(ExitStatus status) { return static_cast<int>(status); }

}  // namespace smtpqel::cli
