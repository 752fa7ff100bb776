// The words for a failed session where a person reads them (the mailer's
// LastError, the command line's error line): the step, the server's whole
// reply and what to do, or which socket failure it was. The exceptions keep
// their own terse messages for callers of the component; this is built from
// the exception and the session log afterwards. Pure.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace smtpqel {

// A rejecting reply found in a session log, with the step it answered.
struct TLoggedRefusal {
  std::string step;                // "RCPT TO:<a@x>", "the message", "the session" (the greeting)
  std::vector<std::string> lines;  // every line of the reply, code included
};

// The reply behind an EMailError raised for a rejected reply (its message is
// the deciding line from the fourth character on), searched from the end of
// the log; none when the error did not come from a reply. The step is the
// last logged line before the reply that is not a reply line; answersMessage
// names it "the message" (the body and the final "." are never logged).
std::optional<TLoggedRefusal> FindLoggedRefusal(const std::vector<std::string>& log, std::string_view message,
                                                bool answersMessage);

// The line a person reads for a refusal: "STEP refused: CODE ENH TEXT" and
// the hint, or "the server refused the session: ..." for the greeting.
std::string RefusalLine(const TLoggedRefusal& refusal);

// Whether a log line is a server reply line: three digits, then a blank, a
// "-" or nothing.
bool IsReplyLine(std::string_view line);

// The text a script reads in LastError for the failure that ended a session
// with this log (phase: the component's status when it failed), to the server
// host:port it used.
std::string ScriptFailureText(const std::exception& error, const std::vector<std::string>& log, std::uint8_t phase,
                              const std::string& host, std::uint16_t port);

}  // namespace smtpqel
