// Conversions between the UTF-8 the component speaks and the UTF-16 that the
// wide Windows calls take.
#pragma once

#include <string>
#include <string_view>

namespace smtpqel::platform {

// The UTF-16 form of UTF-8 text; invalid bytes become U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
// The UTF-8 form of UTF-16 text (stops at the first zero when length is -1).
std::string WideToUtf8(const wchar_t* text, int length = -1);

}  // namespace smtpqel::platform
