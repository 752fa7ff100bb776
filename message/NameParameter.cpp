#include "message/NameParameter.h"

#include "encoders/Utf8.h"
#include "message/AttachmentNames.h"
#include "message/EncodedWords.h"
#include "message/TextForm.h"

namespace smtpqel {

namespace {

// RFC 5322's recommended line length, and the part of a continuation line
// given to percent-encoded text (room for " filename*99*=" and ";").
constexpr std::size_t kFoldWidth = 78;
constexpr std::size_t kSegmentWidth = 56;

constexpr char kHex[] = "0123456789ABCDEF";

// RFC 2231 attribute-char: everything else is written %XX.
bool IsAttributeChar(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The whole name as one Q-form encoded word: readers that join several put
// blanks between them, and Base64 holds "/", which some unpackers take for a
// folder in the name. Letters, digits, "." and "-" stay, every other byte
// is "=XX" (a blank too: not every reader turns "_" back into one); the line
// stays below 998 octets for any file name.
std::string NameWord(std::string_view name, std::string_view charset) {
  std::string word = "=?" + std::string(charset) + "?Q?";
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-') {
      word += ch;
    } else {
      word += '=';
      word += kHex[c >> 4];
      word += kHex[c & 15];
    }
  }
  return word + "?=";
}

}  // namespace

std::vector<std::string> HeaderWithName(std::string head, std::string_view attribute, std::string_view name,
                                        TNameForm form) {
  const std::string clean = OneLineName(name);
  std::vector<std::string> lines;
  if (IsAscii(clean)) {
    const std::string parameter = std::string(attribute) + "=" + QuotedString(clean);
    if (head.size() + 2 + parameter.size() <= kFoldWidth) {
      lines.push_back(head + "; " + parameter);
    } else {
      lines.push_back(head + ";");
      lines.push_back(" " + parameter);
    }
    return lines;
  }
  lines.push_back(head + ";");
  TTextScan scan;
  scan.Feed(clean);
  if (form == TNameForm::EncodedWord) {
    lines.push_back(" " + std::string(attribute) + "=\"" + NameWord(clean, PartCharSetName(scan)) + "\"");
    return lines;
  }
  std::string segment = std::string(PartCharSetName(scan)) + "''";
  std::size_t index = 0;
  auto flush = [&](bool last) {
    lines.push_back(" " + std::string(attribute) + "*" + std::to_string(index++) + "*=" + segment + (last ? "" : ";"));
    segment.clear();
  };
  // A character goes whole into one piece: decoders that decode each piece
  // on its own (Python's among them) would find half a UTF-8 sequence.
  const bool utf8 = scan.Utf8();
  for (std::size_t i = 0; i < clean.size();) {
    const auto lead = static_cast<unsigned char>(clean[i]);
    const std::size_t length = utf8 && lead >= 0x80 ? 1 + Utf8Lead(lead).continuations : 1;
    std::string encoded;
    for (std::size_t k = i; k < i + length && k < clean.size(); ++k) {
      const auto c = static_cast<unsigned char>(clean[k]);
      if (IsAttributeChar(c)) {
        encoded += static_cast<char>(c);
      } else {
        encoded += '%';
        encoded += kHex[c >> 4];
        encoded += kHex[c & 15];
      }
    }
    if (segment.size() + encoded.size() > kSegmentWidth) flush(false);
    segment += encoded;
    i += length;
  }
  flush(true);
  return lines;
}

}  // namespace smtpqel
