#include "platform/DomainNames.h"

#include "platform/win32/Utf8Text.h"
#include "platform/win32/WindowsHeaders.h"

namespace smtpqel::platform {

std::optional<std::string> DomainToAscii(std::string_view utf8) {
  if (utf8.empty() || utf8.find('\0') != std::string_view::npos) return std::nullopt;
  // Invalid UTF-8 is refused here: the lenient conversion would turn it into
  // U+FFFD, which the mapping might take for a character of the name.
  const int size = static_cast<int>(utf8.size());
  const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (wide <= 0) return std::nullopt;
  std::wstring input(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, input.data(), wide);
  const int length = IdnToAscii(0, input.data(), wide, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring output(static_cast<std::size_t>(length), L'\0');
  if (IdnToAscii(0, input.data(), wide, output.data(), length) <= 0) return std::nullopt;
  return WideToUtf8(output.data(), length);
}

}  // namespace smtpqel::platform
