/*
 * Builds a form body field by field, percent-encoding names and values so that an & or = inside
 * them cannot split a field.
 */
#include "oauth/FormBody.h"

#include "platform/Wipe.h"

namespace smtpqel {

std::string PercentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      // The high four bits come first: a slash, 0x2F, becomes %2F.
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

TFormBody::~TFormBody() { platform::WipeString(text_); }

void TFormBody::Add(std::string_view name, std::string_view value) {
  if (!text_.empty()) text_ += '&';
  text_ += PercentEncoded(name);
  text_ += '=';
  std::string encoded = PercentEncoded(value);
  text_ += encoded;
  // encoded is a second copy of what may be a secret, and the destructor reaches only text_.
  platform::WipeString(encoded);
}

}  // namespace smtpqel
