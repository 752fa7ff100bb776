// Turns what ended a send into smtpqel's exit status and the one line a
// person reads on standard error. The words are the component's own
// (FailureText, the same a script reads in LastError), with this program's
// option names where the component names its members, and, for a few
// failures, a hint only a command line can give. Pure: every mapping can be
// tested without a server.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "cli/ExitStatus.h"
#include "smtp/SessionFailure.h"

namespace smtpqel::cli {

// What the session watcher knew when the send ended.
struct SessionFacts {
  std::optional<TFailure> failure;      // what the component recorded; none when it raised outside a session
  bool attachmentsUnencodable = false;  // the send was canceled because an attachment could not be encoded
};

struct Failure {
  ExitStatus status;
  std::string line;  // one line, without "smtpqel: " and without a line break
  // The server's name has no address: a lasting fault, unlike a name server
  // that did not answer.
  bool hostUnknown = false;
  // The hint about a port and TLS mode mix-up that ends the line after
  // "; " ("this port speaks plain SMTP first: use --tls starttls"), or "".
  std::string hint{};
};

// The status and line for the failure that ended a send.
Failure DescribeFailure(const TFailure& failure, bool attachmentsUnencodable = false);
// The same for an exception a send raised: the component's record of it when
// there is one, else the exception alone (raised before any session began).
Failure DescribeFailure(const std::exception& error, const SessionFacts& facts);

// The line without its hint, for a mode that gives its own advice.
std::string LineWithoutHint(const Failure& failure);

// The component's words with this program's option names in place of the
// members a script would set.
std::string WithOptionNames(std::string text);

// Whether a log line is a server reply line: three digits, then a blank, a
// "-" or nothing.
bool IsReplyLine(const std::string& line);

}  // namespace smtpqel::cli
