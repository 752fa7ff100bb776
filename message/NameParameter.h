// A header that ends in a file-name parameter ("name" or "filename"), as
// header lines that stay within 78 characters where they can.
//
// An ASCII name is a quoted string on the header's line (or on a folded line
// of its own when it would not fit). A name beyond ASCII (labelled utf-8 when
// it is valid UTF-8, as paths from scripts and from Linux are, else
// iso-8859-1) needs no 8-bit byte in the header either way:
// - as RFC 2231 continuations, `filename*0*=utf-8''%CE%A9...;` then
//   `filename*1*=...`, each on a folded line and each holding whole
//   characters (readers that decode piece by piece find no half of one);
// - as one RFC 2047 encoded word in the quoted string, `name="=?utf-8?Q?...?="`
//   on a folded line: the form the older readers of Content-Type's name
//   decode (uudeview, mail programs), where RFC 2231 leaves them nameless.
// CR, LF and NUL in a name become blanks first, as in a quoted string.
#pragma once

#include <string>
#include <string_view>
#include <vector>


namespace smtpqel {

enum class TNameForm { Continuations, EncodedWord };

// head (for example "Content-Type: text/plain; charset=\"utf-8\"") followed by
// "; attribute=" and the name, as one or more header lines; a name beyond
// ASCII in the given form.
std::vector<std::string> HeaderWithName(std::string head, std::string_view attribute, std::string_view name,
                                        TNameForm form = TNameForm::Continuations);

}  // namespace smtpqel
