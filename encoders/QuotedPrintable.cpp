#include "encoders/QuotedPrintable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace smtpqel {

namespace {

constexpr std::size_t kMaxLineData = TQuotedPrintable::kMaxLineData;
constexpr char kHex[] = "0123456789ABCDEF";

// How a byte is written: RFC 2045 rule 2 keeps 33 to 126 but "=" literal;
// rule 3 keeps blank and tab literal except at the end of a line.
enum TByteKind : std::uint8_t { kLiteral, kBlank, kQuoted, kBreak };

constexpr std::array<TByteKind, 256> MakeKindTable() {
  std::array<TByteKind, 256> table{};
  for (int c = 0; c < 256; ++c) {
    TByteKind kind = kQuoted;
    if (c >= 33 && c <= 126 && c != '=') kind = kLiteral;
    if (c == ' ' || c == '\t') kind = kBlank;
    if (c == '\r' || c == '\n') kind = kBreak;
    table[static_cast<std::size_t>(c)] = kind;
  }
  return table;
}
constexpr std::array<TByteKind, 256> kKind = MakeKindTable();

// The first byte in [p, limit) that is not printable ASCII other than "="
// (blank included), or limit. With SSE2 sixteen bytes at a time: as signed
// bytes "below 32" takes in 128 to 255 as well.
const unsigned char* SkipPlain(const unsigned char* p, const unsigned char* limit) {
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(32);
  const __m128i equals = _mm_set1_epi8('=');
  const __m128i del = _mm_set1_epi8(127);
  while (limit - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stop =
        _mm_or_si128(_mm_cmplt_epi8(bytes, below), _mm_or_si128(_mm_cmpeq_epi8(bytes, equals), _mm_cmpeq_epi8(bytes, del)));
    const int marks = _mm_movemask_epi8(stop);
    if (marks != 0) return p + std::countr_zero(static_cast<unsigned>(marks));
    p += 16;
  }
#endif
  while (p < limit && *p >= 32 && *p < 127 && *p != '=') ++p;
  return p;
}

// The line being built; its data never passes kMaxLineData characters.
class TLine {
 public:
  explicit TLine(TStringList& dest) : dest_(dest) {}

  // Encodes [from, end) up to its first CR or LF, soft-breaking where the
  // line is full; returns where it stopped (the break, or end).
  const unsigned char* Run(const unsigned char* p, const unsigned char* end) {
    while (p < end) {
      if (kKind[*p] == kBreak) return p;
      // Only a byte that joins the line breaks it, so a full line followed by
      // a line break ends there without an empty soft-broken line.
      if (size_ == kMaxLineData) SoftBreak();
      const unsigned char* limit = p + std::min<std::size_t>(kMaxLineData - size_, static_cast<std::size_t>(end - p));
      const unsigned char* plain = SkipPlain(p, limit);
      while (plain < limit && *plain == '\t') plain = SkipPlain(plain + 1, limit);
      std::memcpy(text_.data() + size_, p, static_cast<std::size_t>(plain - p));
      size_ += static_cast<std::size_t>(plain - p);
      p = plain;
      if (p == limit || kKind[*p] == kBreak) continue;  // a full line, the block's end, or a break
      Quoted(*p++);
    }
    return p;
  }

  void Quoted(unsigned char c) {
    if (size_ + 3 > kMaxLineData) SoftBreak();
    text_[size_++] = '=';
    text_[size_++] = kHex[c >> 4];
    text_[size_++] = kHex[c & 15];
  }

  // Ends the paragraph's last line: a blank or tab there is quoted first.
  void HardBreak() {
    if (size_ > 0 && kKind[static_cast<unsigned char>(text_[size_ - 1])] == kBlank) {
      const unsigned char blank = static_cast<unsigned char>(text_[--size_]);
      Quoted(blank);
    }
    dest_.Add(std::string_view(text_.data(), size_));
    size_ = 0;
  }

 private:
  void SoftBreak() {
    text_[size_++] = '=';
    dest_.Add(std::string_view(text_.data(), size_));
    size_ = 0;
  }

  TStringList& dest_;
  std::array<char, TQuotedPrintable::kMaxLineLength> text_{};
  std::size_t size_ = 0;
};

// Reserves Dest for the whole output from what the first block holds (its
// quoted bytes and line breaks, scaled to the whole source with an eighth to
// spare), so that the line index and the text store do not grow by copying.
void ReserveFromSample(const unsigned char* data, std::size_t got, std::uint64_t total, TStringList& dest) {
  if (got == 0 || total <= got) return;
  std::uint64_t quoted = 0;
  std::uint64_t breaks = 0;
  for (std::size_t i = 0; i < got; ++i) {
    quoted += kKind[data[i]] == kQuoted;
    breaks += kKind[data[i]] == kBreak;
  }
  const std::uint64_t bytes = got + 2 * quoted;
  const std::uint64_t lines = breaks + bytes / kMaxLineData + 1;
  const double scale = static_cast<double>(total) / static_cast<double>(got) * 1.125;
  const double wantBytes = static_cast<double>(bytes + lines) * scale + 4096;
  const double wantLines = static_cast<double>(lines) * scale + 64;
  constexpr double kLimit = static_cast<double>(std::numeric_limits<std::size_t>::max() / 32);
  if (wantBytes < kLimit && wantLines < kLimit)
    dest.Reserve(static_cast<std::size_t>(wantBytes), static_cast<std::size_t>(wantLines));
}

}  // namespace

TQuotedPrintable::TQuotedPrintable(TStream& Source, TStringList& Dest) : Source(Source), Dest(Dest) {}

void TQuotedPrintable::Encode() {
  const std::uint64_t size = Source.Size();
  const std::uint64_t position = Source.Position();
  std::uint64_t left = size > position ? size - position : 0;
  const std::size_t blockSize = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(BlockSize, 1, std::max<std::uint64_t>(left, 1)));
  auto buffer = std::make_unique<unsigned char[]>(blockSize);
  const std::uint64_t total = left;
  const unsigned char* cur = buffer.get();
  const unsigned char* end = cur;
  bool first = true;

  // Reads the next block; false when the source has nothing more. A source
  // that ends before its size said counts as ended there.
  auto refill = [&]() -> bool {
    if (left == 0) return false;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, left));
    const std::size_t got = std::min(Source.Read(buffer.get(), want), want);
    if (ProcessMessages) ProcessMessages();
    if (got == 0) {
      left = 0;
      return false;
    }
    left -= got;
    cur = buffer.get();
    end = cur + got;
    if (first) {
      first = false;
      ReserveFromSample(cur, got, total, Dest);
    }
    return true;
  };

  TLine line(Dest);
  bool endedOnBreak = false;
  while (cur != end || refill()) {
    endedOnBreak = false;
    cur = line.Run(cur, end);
    if (cur == end) continue;
    const unsigned char c = *cur++;  // a CR or an LF
    const bool lastByte = cur == end && left == 0;
    if (lastByte) {
      line.Quoted(c);
      continue;
    }
    if (c == '\r') {
      // The LF that may follow belongs to this break, also when it is the
      // source's last byte; looking for it may need the next block.
      if (cur == end) refill();
      if (cur != end && *cur == '\n') ++cur;
    }
    line.HardBreak();
    endedOnBreak = true;
    if (Canceled) return;
  }
  if (!endedOnBreak) line.HardBreak();
}

}  // namespace smtpqel
