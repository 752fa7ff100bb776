#include "message/NameParameter.h"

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

}  // namespace

std::vector<std::string> HeaderWithName(std::string head, std::string_view attribute, std::string_view name) {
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
  std::string segment = std::string(PartCharSetName(scan)) + "''";
  std::size_t index = 0;
  auto flush = [&](bool last) {
    lines.push_back(" " + std::string(attribute) + "*" + std::to_string(index++) + "*=" + segment + (last ? "" : ";"));
    segment.clear();
  };
  for (const char ch : clean) {
    const auto c = static_cast<unsigned char>(ch);
    if (segment.size() + 3 > kSegmentWidth) flush(false);
    if (IsAttributeChar(c)) {
      segment += ch;
    } else {
      segment += '%';
      segment += kHex[c >> 4];
      segment += kHex[c & 15];
    }
  }
  flush(true);
  return lines;
}

}  // namespace smtpqel
