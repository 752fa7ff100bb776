#include "automation/AnsiText.h"

#include <climits>
#include <cwchar>
#include <new>

namespace smtpqel {
namespace {

std::string AnsiFromWide(const wchar_t* text, std::size_t length) {
  if (length == 0) return {};
  if (length > INT_MAX) throw std::bad_alloc();
  const int wide = static_cast<int>(length);
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string result(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, wide, result.data(), bytes, nullptr, nullptr);
  return result;
}

}  // namespace

std::string AnsiFromBstr(const BSTR text) {
  return text ? AnsiFromWide(text, SysStringLen(text)) : std::string();
}

std::string AnsiFromWide(const wchar_t* text) {
  return text ? AnsiFromWide(text, std::wcslen(text)) : std::string();
}

BSTR BstrFromAnsi(std::string_view text) {
  if (text.size() > INT_MAX) throw std::bad_alloc();
  const int bytes = static_cast<int>(text.size());
  const int wide = bytes ? MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, nullptr, 0) : 0;
  BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(wide > 0 ? wide : 0));
  if (!result) throw std::bad_alloc();
  if (wide > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, result, wide);
  return result;
}

}  // namespace smtpqel
