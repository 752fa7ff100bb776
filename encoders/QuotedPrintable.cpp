#include "encoders/QuotedPrintable.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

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

// The line being built; its data never passes kMaxLineData characters.
class TLine {
 public:
  explicit TLine(TStringList& dest) : dest_(dest) {}

  void Literal(unsigned char c) {
    if (size_ + 1 > kMaxLineData) SoftBreak();
    text_[size_++] = static_cast<char>(c);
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

}  // namespace

TQuotedPrintable::TQuotedPrintable(TStream& Source, TStringList& Dest) : Source(Source), Dest(Dest) {}

void TQuotedPrintable::Encode() {
  const std::uint64_t size = Source.Size();
  const std::uint64_t position = Source.Position();
  std::uint64_t left = size > position ? size - position : 0;
  const std::size_t blockSize = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(BlockSize, 1, std::max<std::uint64_t>(left, 1)));
  auto buffer = std::make_unique<unsigned char[]>(blockSize);
  const unsigned char* cur = buffer.get();
  const unsigned char* end = cur;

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
    return true;
  };

  TLine line(Dest);
  bool endedOnBreak = false;
  while (cur != end || refill()) {
    const unsigned char c = *cur++;
    const bool lastByte = cur == end && left == 0;
    endedOnBreak = false;
    switch (kKind[c]) {
      case kLiteral:
      case kBlank: line.Literal(c); continue;
      case kQuoted: line.Quoted(c); continue;
      case kBreak: break;
    }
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
