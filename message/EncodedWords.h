// Header text beyond ASCII as RFC 2047 encoded words, and the two checks that
// decide when that is needed (pure ASCII here, valid UTF-8 from encoders/Utf8.h).
//
// An encoded word is "=?" charset "?" Q-or-B "?" text "?=", at most 75
// characters. Each word carries whole characters only (a UTF-8 sequence is
// never split between two words, RFC 2047 section 5), so every word decodes on
// its own. The Q form keeps only letters, digits and "!*+-/" literal (the set
// that is safe in a display name as well as in Subject), writes a blank as "_"
// and everything else as "=" and two upper-case hex digits; the B form is
// Base64. Whichever is shorter for the whole text is used for all its words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "encoders/Utf8.h"

namespace smtpqel {

// The longest encoded word RFC 2047 allows.
constexpr std::size_t kMaxEncodedWordLength = 75;

// True when every byte is below 128.
bool IsAscii(std::string_view text) noexcept;

// The encoded words that carry text in the given charset ("utf-8",
// "iso-8859-1"...; UTF-8 text is cut at character boundaries, any other
// charset at byte boundaries). The first word is at most firstMaxLength
// characters long, every other at most kMaxEncodedWordLength; when
// firstMaxLength cannot hold even one character, the first word is made as
// for the others. Empty text gives no word.
std::vector<std::string> EncodeWords(std::string_view text, std::string_view charset,
                                     std::size_t firstMaxLength = kMaxEncodedWordLength);

}  // namespace smtpqel
