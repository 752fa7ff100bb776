/*
 * Encodes a stream as uuencoded lines: Encode hands Format to the shared RunChunkLoop, which reads
 * the blocks, calls EncodeLine for each chunk and adds the result to Dest, using LineLength only
 * to reserve space beforehand.
 */
#include "encoders/UUCode.h"

#include "encoders/LineEncoding.h"

namespace smtpqel {

namespace {

constexpr encoders_detail::PairTable kPairs = encoders_detail::MakePairTable(TUUCode::Alphabet);

static_assert(TUUCode::Alphabet.size() == 64 && TUUCode::Alphabet[0] == '`' && TUUCode::Alphabet[1] == '!' &&
              TUUCode::Alphabet[45] == 'M' && TUUCode::Alphabet[63] == '_');

struct Format {
  static constexpr std::size_t kChunk = TUUCode::kChunkBytes;
  static constexpr auto kRounding = encoders_detail::Rounding::Truncate;
  static constexpr bool kLineForEmptyRead = false;

  // The count character, then ceil(4n / 3) data characters.
  static std::size_t LineLength(std::size_t n) { return 1 + (4 * n + 2) / 3; }

  static std::size_t EncodeLine(const unsigned char* data, std::size_t n, char* out) {
    out[0] = TUUCode::Alphabet[n];
    std::size_t groups = n / 3;
    // An even group count makes the last 8-byte load overrun by 2 bytes: for n = 42 it reads bytes
    // 36 to 43, still within the line's 45-byte slot.
    char* end = encoders_detail::EncodeGroups(data, groups, out + 1, kPairs);
    std::size_t tail = n % 3;
    if (tail != 0) {
      // Zero padding fixes the unused bits: the single byte 0x41 gives values 16 and 16, so the
      // line is "!00".
      unsigned char last[3] = {data[groups * 3], tail == 2 ? data[groups * 3 + 1] : static_cast<unsigned char>(0), 0};
      char group[4];
      encoders_detail::EncodeGroups(last, 1, group, kPairs);
      // 1 byte: 2 characters; 2 bytes: 3 characters.
      for (std::size_t k = 0; k <= tail; ++k) *end++ = group[k];
    }
    return static_cast<std::size_t>(end - out);
  }
};

}  // namespace

TUUCode::TUUCode(TStream& Source, TStringList& Dest) : Dest(Dest), Source(Source) {}

void TUUCode::Encode() { encoders_detail::RunChunkLoop<Format>(*this); }

}  // namespace smtpqel
