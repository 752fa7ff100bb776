#include "encoders/Utf8.h"

namespace smtpqel {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

TUtf8Lead Utf8Lead(unsigned char lead) noexcept {
  TUtf8Lead result{true, 0, 0x80, 0xBF};
  if (lead < 0x80) return result;
  if (lead >= 0xC2 && lead <= 0xDF) {
    result.continuations = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    result.continuations = 2;
    if (lead == 0xE0) result.low = 0xA0;   // no overlong forms
    if (lead == 0xED) result.high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    result.continuations = 3;
    if (lead == 0xF0) result.low = 0x90;   // no overlong forms
    if (lead == 0xF4) result.high = 0x8F;  // nothing above U+10FFFF
  } else {
    result.valid = false;  // a continuation byte, an overlong lead, or beyond U+10FFFF
  }
  return result;
}

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const TUtf8Lead lead = Utf8Lead(byte(at));
  if (!lead.valid) return 0;
  const std::size_t length = lead.continuations + 1;
  if (length == 1) return 1;
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < lead.low || byte(at + 1) > lead.high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (!IsUtf8Continuation(byte(at + k))) return 0;
  }
  return length;
}

bool IsValidUtf8(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace smtpqel
