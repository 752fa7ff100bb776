#include "message/TextForm.h"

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
    // RFC 3629: shortest forms only, no surrogates, nothing above U+10FFFF.
    if (b < 0x80) continue;
    if (b >= 0xC2 && b <= 0xDF) {
      need_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need_ = 2;
      if (b == 0xE0) low_ = 0xA0;
      if (b == 0xED) high_ = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need_ = 3;
      if (b == 0xF0) low_ = 0x90;
      if (b == 0xF4) high_ = 0x8F;
    } else {
      utf8_ = false;
    }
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
