// A header that ends in a file-name parameter ("name" or "filename"), as
// header lines that stay within 78 characters where they can.
//
// An ASCII name is a quoted string on the header's line (or on a folded line
// of its own when it would not fit). A name beyond ASCII goes as RFC 2231
// continuations, `name*0*=utf-8''%CE%A9...;` then `name*1*=...`, each on a
// folded line (labelled utf-8 when the name is valid UTF-8, as paths from
// scripts and from Linux are, else iso-8859-1), so that it needs no 8-bit byte in the header and decodes to
// the same characters. CR, LF and NUL in a name become blanks first, as in a
// quoted string.
#pragma once

#include <string>
#include <string_view>
#include <vector>


namespace smtpqel {

// head (for example "Content-Type: text/plain; charset=\"utf-8\"") followed by
// "; attribute=" and the name, as one or more header lines.
std::vector<std::string> HeaderWithName(std::string head, std::string_view attribute, std::string_view name);

}  // namespace smtpqel
