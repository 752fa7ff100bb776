#include "message/TextForm.h"

#include "encoders/Utf8.h"

namespace smtpqel {

void TTextScan::Feed(std::string_view bytes) noexcept {
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == '\r' || b == '\n') {
      lineLength_ = 0;
    } else if (++lineLength_ > kMaxLineOctets) {
      longLine_ = true;
    }
    if (b == 0) nul_ = true;
    if (b >= 0x80) ascii_ = false;
    if (!utf8_) continue;
    if (need_ > 0) {
      if (b < low_ || b > high_) utf8_ = false;
      --need_;
      low_ = 0x80;
      high_ = 0xBF;
      continue;
    }
    const TUtf8Lead lead = Utf8Lead(b);
    if (!lead.valid) {
      utf8_ = false;
      continue;
    }
    need_ = lead.continuations;
    low_ = lead.low;
    high_ = lead.high;
  }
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
