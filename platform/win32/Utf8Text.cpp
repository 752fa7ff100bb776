/*
 * Converts in two passes, one call to measure and one to fill a string of that size; a failed
 * measurement gives an empty string.
 */
#include "platform/win32/Utf8Text.h"

#include "platform/win32/WindowsHeaders.h"

namespace smtpqel::platform {

std::wstring Utf8ToWide(std::string_view text) {
  // MultiByteToWideChar treats a zero length as an error.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring result(wide > 0 ? wide : 0, L'\0');
  if (wide > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, result.data(), wide);
  return result;
}

std::string WideToUtf8(const wchar_t* text, int length) {
  // A length of -1 passes on to the call: L"ab" then measures 3 bytes, cut to 2 below.
  if (text == nullptr || length == 0) return std::string();
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string result(bytes, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), bytes, nullptr, nullptr);
  // A length of -1 counts the terminating zero too.
  if (length < 0 && !result.empty() && result.back() == '\0') result.pop_back();
  return result;
}

}  // namespace smtpqel::platform
