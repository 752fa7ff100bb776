// Script text as the message carries it. Scripts hand over UTF-16 strings;
// converting them straight to UTF-8 (or to Latin-1 when every character is
// one) keeps every character, where the ANSI code page would turn what it
// cannot hold into "?".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace smtpqel {

// True when every character is below U+0080.
bool IsAsciiText(std::wstring_view text) noexcept;
// The UTF-8 form; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);
// The Latin-1 bytes, or nothing when a character lies beyond U+00FF.
std::optional<std::string> Latin1FromWide(std::wstring_view text);

}  // namespace smtpqel
