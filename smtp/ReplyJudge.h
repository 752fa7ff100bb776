// Which replies let each command succeed (RFC 5321 4.3.2): every other code,
// 354 after anything but DATA included, is a failure of that command. Pure.
#pragma once

#include <string>
#include <vector>

namespace smtpqel {

enum class TCommand : unsigned char {
  Greeting,    // 220
  Ehlo,        // 250
  Helo,        // 250
  Mail,        // 250
  Rcpt,        // 250 or 251
  Data,        // 354
  MessageEnd,  // the final ".": 250
  Rset,        // 250
  StartTls,    // 220
  Quit,        // 221
};

// Whether code is a success of command.
bool Accepts(TCommand command, int code) noexcept;

// A reply as one line: a single line as it came; several as the code, the
// enhanced code once and every line's text, joined by blanks
// ("550 5.1.1 no such user" for "550-5.1.1 no such" and "550 5.1.1 user").
std::string OneLine(const std::vector<std::string>& lines);

}  // namespace smtpqel
