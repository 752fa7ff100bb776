// UTF-8 by RFC 3629: writing a code point, and judging bytes as shortest
// forms only, no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace smtpqel {

constexpr char32_t kLastCodePoint = 0x10FFFF;

// True for U+D800 to U+DFFF, which name no character.
constexpr bool IsSurrogate(char32_t cp) noexcept { return cp >= 0xD800 && cp <= 0xDFFF; }

// Appends the UTF-8 form of cp (one to four bytes; cp at most kLastCodePoint).
void AppendUtf8(std::string& out, char32_t cp);

// What a lead byte starts: how many continuation bytes follow it, and the
// range the first of them must lie in (the later ones lie in 0x80 to 0xBF).
// ASCII starts a whole character (no continuations); a byte that cannot lead
// gives valid false.
struct TUtf8Lead {
  bool valid;
  unsigned continuations;
  unsigned char low, high;
};
TUtf8Lead Utf8Lead(unsigned char lead) noexcept;

// True for the bytes a continuation byte may hold (0x80 to 0xBF).
constexpr bool IsUtf8Continuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at text[at], or 0 when the
// bytes there are not one (a stray or cut-off sequence included).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) noexcept;

// True when text is whole, well-formed UTF-8.
bool IsValidUtf8(std::string_view text) noexcept;

}  // namespace smtpqel
