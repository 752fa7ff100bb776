#include "message/TextForm.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoders/Utf8.h"

namespace smtpqel {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Whether any byte of w is zero (exact as a yes or no, not as to which byte).
constexpr bool HasZeroByte(std::uint64_t w) { return ((w - kOnes) & ~w & kHighs) != 0; }

// Whether all 8 bytes are ASCII other than NUL, CR and LF: bytes that leave
// every judgement of the scan as it was and only lengthen the line.
bool PlainWord(std::uint64_t w) {
  return (w & kHighs) == 0 && !HasZeroByte(w) && !HasZeroByte(w ^ (kOnes * '\r')) && !HasZeroByte(w ^ (kOnes * '\n'));
}

}  // namespace

void TTextScan::Feed(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p != end) {
    // Between characters (or once UTF-8 is ruled out), bytes that change no
    // judgement go in bulk: only a line break, and the kinds of byte whose
    // verdict is still open (an 8-bit byte while the text may still be ASCII
    // or UTF-8, a NUL until one was seen), stop the run.
    if (need_ == 0 || !utf8_) {
      p = SkipUnremarkable(p, end);
      if (lineLength_ > kMaxLineOctets) longLine_ = true;
      if (p == end) break;
    }
    FeedByte(*p++);
  }
}

const unsigned char* TTextScan::SkipUnremarkable(const unsigned char* p, const unsigned char* end) noexcept {
  const bool eightBitOpen = ascii_ || utf8_;
#if defined(__SSE2__)
  const int highMask = eightBitOpen ? 0xFFFF : 0;
  const int nulMask = nul_ ? 0 : 0xFFFF;
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int breaks = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    const int others = (_mm_movemask_epi8(v) & highMask) | (_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) & nulMask);
    if (others == 0 && breaks != 0) {
      // Only line breaks: the line before the first one ends there, the
      // ones between are shorter than sixteen, the last one starts a line.
      if (lineLength_ + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(breaks))) > kMaxLineOctets)
        longLine_ = true;
      lineLength_ = static_cast<std::size_t>(15 - (31 - std::countl_zero(static_cast<unsigned>(breaks))));
      p += 16;
      continue;
    }
    const int stops = breaks | others;
    if (stops != 0) {
      const int run = std::countr_zero(static_cast<unsigned>(stops));
      lineLength_ += static_cast<std::size_t>(run);
      return p + run;
    }
    lineLength_ += 16;
    p += 16;
  }
#endif
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (!PlainWord(w)) break;
    lineLength_ += 8;
    p += 8;
  }
  (void)eightBitOpen;
  return p;
}

void TTextScan::FeedByte(unsigned char b) noexcept {
  if (b == '\r' || b == '\n') {
    lineLength_ = 0;
  } else if (++lineLength_ > kMaxLineOctets) {
    longLine_ = true;
  }
  if (b == 0) nul_ = true;
  if (b >= 0x80) ascii_ = false;
  if (!utf8_) return;
  if (need_ > 0) {
    if (b < low_ || b > high_) utf8_ = false;
    --need_;
    low_ = 0x80;
    high_ = 0xBF;
    return;
  }
  const TUtf8Lead lead = Utf8Lead(b);
  if (!lead.valid) {
    utf8_ = false;
    return;
  }
  need_ = lead.continuations;
  low_ = lead.low;
  high_ = lead.high;
}

std::string_view TextCharSetName(const TTextScan& scan, TCharSet messageSet) noexcept {
  const bool fits = scan.Ascii() || messageSet == csISO8859 || (messageSet == csUTF8 && scan.Utf8());
  if (fits) return CharSetName(messageSet);
  return scan.Utf8() ? CharSetName(csUTF8) : CharSetName(csISO8859);
}

std::string_view TextCharSetName(std::string_view text, TCharSet messageSet) noexcept {
  TTextScan scan;
  scan.Feed(text);
  return TextCharSetName(scan, messageSet);
}

std::string_view PartCharSetName(const TTextScan& scan) noexcept {
  if (scan.Ascii()) return CharSetName(csUSASCII);
  return scan.Utf8() ? CharSetName(csUTF8) : CharSetName(csISO8859);
}

TTextScan ScanLines(const TStringList& lines) noexcept {
  TTextScan scan;
  for (std::string_view line : lines) {
    scan.Feed(line);
    scan.Feed("\n");
  }
  return scan;
}

}  // namespace smtpqel
