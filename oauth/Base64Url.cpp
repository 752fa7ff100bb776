/*
 * Converts between bytes and unpadded base64url by way of the standard base64 codec, swapping the
 * two characters that differ.
 */
#include "oauth/Base64Url.h"

#include "encoders/Base64Text.h"

namespace smtpqel {

std::string EncodeBase64Url(std::string_view bytes) {
  std::string text = EncodeBase64Text(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return text;
}

std::optional<std::string> DecodeBase64Url(std::string_view text) {
  std::string standard(text);
  for (char& c : standard) {
    if (c == '+' || c == '/' || c == '=') return std::nullopt;
    c = c == '-' ? '+' : c == '_' ? '/' : c;
  }
  // The padding missing to a multiple of four: 6 characters get two signs, 8 get none thanks to
  // the outer % 4.
  standard.append((4 - standard.size() % 4) % 4, '=');
  return DecodeBase64Text(standard);
}

}  // namespace smtpqel
