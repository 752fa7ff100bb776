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

constexpr std::size_t kMaxParagraph = TQuotedPrintable::kMaxParagraph;
constexpr std::size_t kPieceWidth = TQuotedPrintable::kPieceWidth;

constexpr char kHex[] = "0123456789ABCDEF";

// Bytes to spare after the data in the buffers that hold paragraphs (and
// after a line), so that the block loads and stores of AddPiece, which reach
// 80 bytes past a position inside a piece, stay inside their buffers.
constexpr std::size_t kReadPadding = 96;

// 1 for the bytes a piece writes as "=XX": 0 to 31, "=" (61), 128 to 255.
// Blank (32), 33 to 126 but "=", and 127 stay as they are.
constexpr std::array<bool, 256> MakeQuoteTable() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = c < 32 || c == '=' || c >= 128;
  return table;
}
constexpr std::array<bool, 256> kQuote = MakeQuoteTable();

// 1 for CR (13) and LF (10).
constexpr std::array<bool, 256> MakeBreakTable() {
  std::array<bool, 256> table{};
  table['\r'] = true;
  table['\n'] = true;
  return table;
}
constexpr std::array<bool, 256> kBreak = MakeBreakTable();

// Eight bytes at a time ("SWAR"): a word whose bytes all pass a test is
// handled whole. Each mask has the high bit of every byte that may fail; the
// lowest one marked always does fail (a borrow only ever marks bytes above a
// true match), so the first byte to handle is found exactly.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

inline std::uint64_t Load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
// Bytes below n (n <= 128).
constexpr std::uint64_t BytesBelow(std::uint64_t x, unsigned n) { return (x - kOnes * n) & ~x & kHighBits; }
// Bytes equal to c.
constexpr std::uint64_t BytesEqual(std::uint64_t x, unsigned char c) { return BytesBelow(x ^ (kOnes * c), 1); }
// Bytes that a piece quotes: below 32, "=", 128 and above.
constexpr std::uint64_t BytesToQuote(std::uint64_t x) { return BytesBelow(x, 32) | BytesEqual(x, '=') | (x & kHighBits); }
// The byte index (from the lowest address) of the lowest mark of a mask.
inline std::size_t FirstMarked(std::uint64_t mask) { return static_cast<std::size_t>(std::countr_zero(mask)) / 8; }
constexpr bool kSwar = std::endian::native == std::endian::little;

// The first CR or LF in [p, limit), or limit.
const unsigned char* FindBreak(const unsigned char* p, const unsigned char* limit) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  while (limit - p >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    int marks = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
    if (marks != 0) return p + std::countr_zero(static_cast<unsigned>(marks));
    p += 16;
  }
#endif
  if constexpr (kSwar) {
    while (limit - p >= 8) {
      // CR and LF are below 14; so are tab, zero and a few more, checked one by one.
      std::uint64_t marks = BytesBelow(Load64(p), 14);
      while (marks != 0) {
        const unsigned char* at = p + FirstMarked(marks);
        if (kBreak[*at]) return at;
        marks &= marks - 1;
      }
      p += 8;
    }
  }
  while (p < limit && !kBreak[*p]) ++p;
  return p;
}

inline char* Quote(char* out, unsigned char c) {
  out[0] = '=';
  out[1] = kHex[c >> 4];
  out[2] = kHex[c & 15];
  return out + 3;
}

// QuotePiece and the append: piece[0, n) quoted, then "=" if soft.
void AddPiece(const unsigned char* piece, std::size_t n, bool soft, TStringList& dest) {
  char line[TQuotedPrintable::kMaxLineLength + kReadPadding];  // room for whole blocks stored past the end
  char* out = line;
#if defined(__SSE2__)
  // One mark per byte to quote, for the whole piece (at most 65 bytes) at
  // once; then each run of plain bytes is one fixed-size copy. Loads and
  // copies reach up to 80 bytes past a position: the buffers that hold
  // paragraphs have kReadPadding bytes to spare, marks past n are dropped.
  // As signed bytes, "below 32" takes in 128 to 255 as well.
  const __m128i below = _mm_set1_epi8(32);
  const __m128i equals = _mm_set1_epi8('=');
  auto marksOf = [&](std::size_t at) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece + at));
    return static_cast<std::uint64_t>(static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(bytes, below), _mm_cmpeq_epi8(bytes, equals)))));
  };
  auto copy80 = [](char* to, const unsigned char* from) {
    for (int k = 0; k < 80; k += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)));
  };
  std::uint64_t low = 0;  // bytes 0 to 63
  std::uint64_t high = 0;  // byte 64
  for (std::size_t at = 0; at < n && at < 64; at += 16) low |= marksOf(at) << at;
  if (n > 64) high = marksOf(64) & 1;
  if (n < 64) low &= (std::uint64_t{1} << n) - 1;
  std::size_t position = 0;
  auto quoteAt = [&](std::size_t at) {
    copy80(out, piece + position);
    out = Quote(out + (at - position), piece[at]);
    position = at + 1;
  };
  for (; low != 0; low &= low - 1) quoteAt(static_cast<std::size_t>(std::countr_zero(low)));
  if (high != 0) quoteAt(64);
  copy80(out, piece + position);
  out += n - position;
#else
  std::size_t i = 0;
  if constexpr (kSwar) {
    while (n - i >= 8) {
      std::uint64_t word = Load64(piece + i);
      std::memcpy(out, &word, 8);
      std::uint64_t marks = BytesToQuote(word);
      if (marks == 0) {
        out += 8;
        i += 8;
        continue;
      }
      std::size_t plain = FirstMarked(marks);
      out = Quote(out + plain, piece[i + plain]);
      i += plain + 1;
    }
  }
  for (; i < n; ++i) {
    unsigned char c = piece[i];
    if (kQuote[c])
      out = Quote(out, c);
    else
      *out++ = static_cast<char>(c);
  }
#endif
  if (soft) *out++ = '=';
  dest.Add(std::string_view(line, static_cast<std::size_t>(out - line)));
}

// FoldParagraph, straight into dest. A piece that does not end the paragraph
// ends in front of the rightmost blank among its 2nd to 66th characters (the
// blank opens the next piece), or after 65 characters when there is none; the
// rest, once shorter than 65 characters, is the last piece, possibly empty.
void FoldParagraph(const unsigned char* text, std::size_t length, TStringList& dest) {
  std::size_t start = 0;
  for (;;) {
    std::size_t remaining = length - start;
    if (remaining < kPieceWidth) {
      AddPiece(text + start, remaining, false, dest);
      return;
    }
    // The 66th character exists only when more than 65 remain.
    std::size_t j = std::min(start + kPieceWidth, length - 1);
    while (j > start && text[j] != ' ') --j;
    std::size_t end = j > start ? j : start + kPieceWidth;
    AddPiece(text + start, end - start, true, dest);
    start = end;
  }
}

// Reserves Dest for the whole output from what the first block holds: its
// line breaks, the bytes that will be quoted, the soft breaks of its folding,
// scaled up to the whole source with an eighth to spare. A guess, so that the
// line index does not grow by doubling; the text store never copies anyway.
void ReserveFromSample(const unsigned char* data, std::size_t got, std::uint64_t total, TStringList& dest) {
  if (got == 0 || total <= got) return;
  std::uint64_t breaks = 0;
  std::uint64_t quoted = 0;
  for (std::size_t i = 0; i < got; ++i) {
    unsigned char c = data[i];
    if (kBreak[c]) {
      if (!(c == '\n' && i > 0 && data[i - 1] == '\r')) ++breaks;
    } else if (kQuote[c]) {
      ++quoted;
    }
  }
  std::uint64_t text = got - breaks;
  std::uint64_t lines = breaks + text / 60 + 1;
  std::uint64_t bytes = text + 2 * quoted + text / 60;
  double scale = static_cast<double>(total) / static_cast<double>(got) * 1.125;
  double wantLines = static_cast<double>(lines) * scale + 64;
  double wantBytes = static_cast<double>(bytes) * scale + 4096;
  constexpr double kLimit = static_cast<double>(std::numeric_limits<std::size_t>::max() / 32);
  if (wantLines < kLimit && wantBytes < kLimit)
    dest.Reserve(static_cast<std::size_t>(wantBytes), static_cast<std::size_t>(wantLines));
}

}  // namespace

TQuotedPrintable::TQuotedPrintable(TStream& Source, TStringList& Dest) : Source(Source), Dest(Dest) {}

void TQuotedPrintable::Encode() {
  // The classic encoder reads byte by byte and asks for the position and the size after
  // each byte; "the position equals the size" is the same as "left, the bytes
  // not read yet, is 0 and the block is used up". The source's last byte is
  // therefore the last byte of the block read when left drops to 0.
  const std::uint64_t size = Source.Size();
  const std::uint64_t position = Source.Position();
  const std::uint64_t total = size > position ? size - position : 0;
  std::uint64_t left = total;
  const std::size_t blockSize = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::min<std::uint64_t>(BlockSize == 0 ? 1 : BlockSize, std::max<std::uint64_t>(total, 1))));

  auto buffer = std::make_unique<unsigned char[]>(blockSize + kReadPadding);
  auto paragraph = std::make_unique<unsigned char[]>(kMaxParagraph + kReadPadding);
  const unsigned char* cur = buffer.get();
  const unsigned char* end = cur;
  bool first = true;

  // Reads the next block; false when the source has nothing more. A source
  // that ends before its size said counts as ended there.
  auto refill = [&]() -> bool {
    if (left == 0) return false;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, left));
    std::size_t got = Source.Read(buffer.get(), want);
    if (ProcessMessages) ProcessMessages();
    if (got == 0) {
      left = 0;
      return false;
    }
    got = std::min(got, want);
    left -= got;
    cur = buffer.get();
    end = cur + got;
    if (first) {
      first = false;
      ReserveFromSample(cur, got, total, Dest);
    }
    return true;
  };

  // A paragraph that lies within one block is folded from the block itself;
  // only one that spans blocks is gathered in the paragraph buffer.
  std::size_t length = 0;
  auto store = [&](const unsigned char* from, std::size_t n) {
    if (n > kMaxParagraph - length) throw EMIMEError("Paragraph is too large");
    if (n > 0) std::memcpy(paragraph.get() + length, from, n);
    length += n;
  };
  auto inPlace = [&](std::size_t n) {
    if (n > kMaxParagraph) throw EMIMEError("Paragraph is too large");
  };

  do {
    length = 0;
    const unsigned char* text = paragraph.get();
    std::size_t textLength = 0;
    for (;;) {
      if (cur == end && !refill()) {  // no byte at all: the source was at its end
        textLength = length;
        break;
      }
      // Scan for a break up to, not including, the source's last byte.
      const unsigned char* limit = left == 0 ? end - 1 : end;
      const unsigned char* p = FindBreak(cur, limit);
      std::size_t n = static_cast<std::size_t>(p - cur);
      if (p < limit) {
        // A line break, not stored. CR LF is one break; a lone CR or a lone
        // LF is one of its own. The LF after a CR may be the last
        // byte: it is still part of the break. Looking past the block's end
        // reads the next block over this one, so the text is gathered first.
        unsigned char brk = *p;
        bool lookPastEnd = brk == '\r' && p + 1 == end;
        if (length == 0 && !lookPastEnd) {
          inPlace(n);
          text = cur;
          textLength = n;
        } else {
          store(cur, n);
          textLength = length;
        }
        cur = p + 1;
        if (brk == '\r') {
          if (cur == end) refill();
          if (cur != end && *cur == '\n') ++cur;
        }
        break;
      }
      if (left == 0) {
        // p is the source's last byte: data, whatever it is.
        if (length == 0) {
          inPlace(n + 1);
          text = cur;
          textLength = n + 1;
        } else {
          store(cur, n + 1);
          textLength = length;
        }
        cur = end;
        break;
      }
      store(cur, n);
      cur = end;
    }
    FoldParagraph(text, textLength, Dest);
  } while (!(cur == end && left == 0) && !Canceled);
}

}  // namespace smtpqel
