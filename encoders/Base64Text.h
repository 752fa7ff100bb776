// One-shot Base64 (RFC 4648, section 4) for the short strings of a login
// dialogue: a whole string in, a whole string out, no line breaks. The
// decoder is strict, as a login prompt deserves: only the alphabet, a length
// that is a multiple of four, padding only at the end and no stray bits in
// the last character, so that garbage is refused rather than half read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace smtpqel {

// The Base64 form of bytes, padded, on one line.
std::string EncodeBase64Text(std::string_view bytes);
// The bytes a Base64 text stands for; none when it is not canonical Base64.
std::optional<std::string> DecodeBase64Text(std::string_view text);

}  // namespace smtpqel
