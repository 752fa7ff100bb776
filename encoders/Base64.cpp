#include "encoders/Base64.h"

#include <cstring>

#include "encoders/LineEncoding.h"

namespace smtpqel {

namespace {

using encoders_detail::PairTable;

constexpr PairTable kPairs = encoders_detail::MakePairTable(TBase64::Alphabet);

struct Format {
  static constexpr std::size_t kChunk = TBase64::kChunkBytes;
  static constexpr auto kRounding = encoders_detail::Rounding::HalfEven;
  static constexpr bool kLineForEmptyRead = true;

  // 4 characters per 3 bytes; a short line is padded with "=" to a multiple of 4.
  static std::size_t LineLength(std::size_t n) { return (n + 2) / 3 * 4; }

  static std::size_t EncodeLine(const unsigned char* data, std::size_t n, char* out) {
    std::size_t groups = n / 3;
    char* end = encoders_detail::EncodeGroups(data, groups, out, kPairs);
    std::size_t tail = n % 3;
    if (tail != 0) {
      // The bits after the last byte are zero, as the classic zero-filled buffer has them.
      unsigned char last[3] = {data[groups * 3], tail == 2 ? data[groups * 3 + 1] : static_cast<unsigned char>(0), 0};
      encoders_detail::EncodeGroups(last, 1, end, kPairs);
      end[3] = '=';
      if (tail == 1) end[2] = '=';
      end += 4;
    }
    return static_cast<std::size_t>(end - out);
  }
};

}  // namespace

TBase64::TBase64(TStream& Source, TStringList& Dest) : Dest(Dest), Source(Source) {}

void TBase64::Encode() { encoders_detail::RunChunkLoop<Format>(*this); }

}  // namespace smtpqel
