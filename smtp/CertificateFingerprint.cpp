#include "smtp/CertificateFingerprint.h"

#include "message/AttachmentNames.h"

namespace smtpqel {

namespace {

constexpr std::size_t kDigestBytes = 32;
constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kPrefix = "sha256:";

bool HasPrefix(std::string_view text) { return LowerAscii(text.substr(0, kPrefix.size())) == kPrefix; }

}  // namespace

std::optional<std::string> ParseCertificateFingerprint(std::string_view text) {
  if (!HasPrefix(text)) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  std::string digest;
  std::size_t at = 0;
  while (at < text.size()) {
    // A colon only between two pairs.
    if (!digest.empty() && text[at] == ':') ++at;
    if (at + 2 > text.size()) return std::nullopt;
    const int high = HexValue(text[at]);
    const int low = HexValue(text[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest += static_cast<char>(high * 16 + low);
    at += 2;
  }
  if (digest.size() != kDigestBytes) return std::nullopt;
  return digest;
}

std::string CertificateFingerprintText(std::string_view digest) {
  std::string text = "SHA256:";
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const auto byte = static_cast<unsigned char>(digest[i]);
    if (i > 0) text += ':';
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0F];
  }
  return text;
}

}  // namespace smtpqel
