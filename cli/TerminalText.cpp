#include "cli/TerminalText.h"

#include "cli/Terminal.h"
#include "encoders/Utf8.h"

namespace smtpqel::cli {
namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kBlank = 0x20;
// UTF-8 encodes U+0080 to U+009F as this lead byte and a second byte from
// 0x80 to 0x9F; terminals that take them act on them as on ESC [ and its kin.
constexpr unsigned char kC1Lead = 0xC2;
constexpr unsigned char kC1First = 0x80;
constexpr unsigned char kC1Last = 0x9F;

bool IsC1Byte(unsigned char byte) { return byte >= kC1First && byte <= kC1Last; }

void AppendHex(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

}  // namespace

std::string TerminalSafe(std::string_view text, TerminalCoding coding) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == kEscape) {
      out += "^[";
    } else if ((byte < kBlank && byte != '\t') || byte == kDelete) {
      AppendHex(out, byte);
    } else if (byte == kC1Lead && i + 1 < text.size() && IsC1Byte(static_cast<unsigned char>(text[i + 1]))) {
      AppendHex(out, byte);
      AppendHex(out, static_cast<unsigned char>(text[++i]));
    } else if (IsC1Byte(byte)) {
      AppendHex(out, byte);  // no whole character starts with it, or every byte is one character
    } else if (const std::size_t length = byte >= 0x80 ? Utf8SequenceLength(text, i) : 0;
               length > 1 && coding == TerminalCoding::Utf8) {
      out.append(text.substr(i, length));
      i += length - 1;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string TerminalSafe(std::string_view text) { return TerminalSafe(text, TerminalCodingInUse()); }

TerminalCoding TerminalCodingInUse() {
  static const TerminalCoding coding = TerminalReadsUtf8() ? TerminalCoding::Utf8 : TerminalCoding::EightBit;
  return coding;
}

}  // namespace smtpqel::cli
