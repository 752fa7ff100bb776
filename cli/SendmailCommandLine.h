// The command line that programs give "sendmail" (cron, mail, git send-email,
// PHP's mail()): single-letter options in getopt style ("-ti", "-f addr",
// "-faddr"), recipients as the other arguments. The options a delivery
// agent's queue or daemon would use are accepted and ignored, so that no
// caller breaks on them; the modes other than sending a message (-bs, -bp,
// -bd, -bi, -q) are refused. --config is refused too: a caller may pass on
// arguments that someone else chose (a web application's mail function), and
// a file of theirs would choose the commands we run. Pure.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "cli/CommandLine.h"

namespace smtpqel::cli {

struct SendmailRequest {
  std::vector<std::string> recipients;  // as given; an argument may hold a list
  bool recipientsFromHeaders = false;   // -t
  std::string sender;                   // -f or -r
  std::string fullName;                 // -F
  bool dotEndsInput = true;             // false with -i or -oi
  bool verbose = false;                 // -v
  std::string dsnNotify;                // -N: never, or success,failure,delay
  std::string dsnReturn;                // -R: full or headers (sendmail's hdrs)
  std::string envelopeId;               // -V
  std::vector<std::string> ownOptions;  // --account and its value, passed on
};

using ParsedSendmailLine = std::variant<SendmailRequest, UsageError>;

// Parses the arguments after the program name.
ParsedSendmailLine ParseSendmailCommandLine(const std::vector<std::string>& args);

}  // namespace smtpqel::cli
