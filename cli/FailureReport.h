// Turns the exception that ended a send into smtpqel's exit status and the one
// line a person reads on standard error. The component's messages are terse
// ("Winsock Error", " No such user"); what it did last is in the session log and
// the phase, so the line names the step, the server and the server's own reply.
// Pure: the facts are gathered by the session watcher, so every mapping can be
// tested without a server.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "cli/ExitStatus.h"

namespace smtpqel::cli {

// What was known of the session when it ended.
struct SessionFacts {
  std::string server;            // as given to --server
  int timeoutSeconds = 60;       // the length of each wait
  bool started = false;          // the session reached its first phase
  bool connected = false;        // the connection was up (greeting awaited or later)
  std::uint8_t phase = 0;        // the last phase code seen before the failure (never 8)
  std::vector<std::string> log;  // the session log lines of this session
  bool attachmentsUnencodable = false;  // the send was canceled because an attachment could not be encoded
};

struct Failure {
  ExitStatus status;
  std::string line;  // one line, without "smtpqel: " and without a line break
  // The server's name has no address: a lasting fault, unlike a name server
  // that did not answer.
  bool hostUnknown = false;
};

// The status and line for the failure that ended a send.
Failure DescribeFailure(const std::exception& error, const SessionFacts& facts);

// The step the session was at, in words: "the greeting", "HELO example.com",
// "RCPT TO:<a@x>", "the message", "QUIT".
std::string StepInProgress(const SessionFacts& facts);

// Whether a log line is a server reply line: three digits, then a blank, a
// "-" or nothing.
bool IsReplyLine(const std::string& line);

}  // namespace smtpqel::cli
