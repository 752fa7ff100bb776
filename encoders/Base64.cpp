#include "encoders/Base64.h"

#include "encoders/Base64Groups.h"
#include "encoders/LineEncoding.h"

namespace smtpqel {

namespace {

struct Format {
  static constexpr std::size_t kChunk = TBase64::kChunkBytes;
  static constexpr auto kRounding = encoders_detail::Rounding::HalfEven;
  static constexpr bool kLineForEmptyRead = true;

  // 4 characters per 3 bytes; a short line is padded with "=" to a multiple of 4.
  static std::size_t LineLength(std::size_t n) { return (n + 2) / 3 * 4; }

  static std::size_t EncodeLine(const unsigned char* data, std::size_t n, char* out) {
    return static_cast<std::size_t>(encoders_detail::EncodeBase64Padded(data, n, out) - out);
  }
};

}  // namespace

TBase64::TBase64(TStream& Source, TStringList& Dest) : Dest(Dest), Source(Source) {}

void TBase64::Encode() { encoders_detail::RunChunkLoop<Format>(*this); }

}  // namespace smtpqel
