#include "message/PreparedMessage.h"

#include <algorithm>
#include <cstddef>

#include "message/TextForm.h"

namespace smtpqel {

namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// The field name of a header line, or "" when the line does not start a field
// (RFC 5322 3.6.8: printable ASCII but ':', then ':').
std::string_view FieldName(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 33 || c > 126) return {};
  }
  return line.substr(0, colon);
}

// Cuts text at CR LF, lone CR and lone LF; tells where each line starts so
// that the body can be taken whole.
struct TLineCutter {
  std::string_view text;
  std::size_t position = 0;

  bool Next(std::string_view& line) {
    if (position >= text.size()) return false;
    const std::size_t end = text.find_first_of("\r\n", position);
    if (end == std::string_view::npos) {
      line = text.substr(position);
      position = text.size();
      return true;
    }
    line = text.substr(position, end - position);
    position = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    return true;
  }
};

void CheckLength(std::string_view line, std::size_t number) {
  if (line.size() > kMaxLineOctets) {
    throw EMessageFormatError("line " + std::to_string(number) + " of the message is longer than " +
                              std::to_string(kMaxLineOctets) + " octets, which SMTP cannot carry unchanged");
  }
}

std::string_view WithoutLastLineBreak(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

}  // namespace

std::vector<std::string> TPreparedMessage::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const std::string& field : fields) {
    if (!SameName(FieldName(field), name)) continue;
    std::string value;
    // Unfolding (RFC 5322 2.2.3) removes the line breaks and keeps the blanks.
    for (const char c : std::string_view(field).substr(name.size() + 1))
      if (c != '\r' && c != '\n') value += c;
    values.push_back(std::move(value));
  }
  return values;
}

void TPreparedMessage::RemoveFields(std::string_view name) {
  std::erase_if(fields, [name](const std::string& field) { return SameName(FieldName(field), name); });
}

bool TPreparedMessage::Has(std::string_view name) const {
  return std::any_of(fields.begin(), fields.end(),
                     [name](const std::string& field) { return SameName(FieldName(field), name); });
}

TPreparedMessage ParsePreparedMessage(std::string_view text) {
  TPreparedMessage message;
  TLineCutter cutter{text};
  std::string_view line;
  std::size_t number = 0;
  bool blankLineSeen = false;
  while (cutter.Next(line)) {
    ++number;
    CheckLength(line, number);
    if (line.empty()) {
      blankLineSeen = true;
      break;
    }
    const bool continuation = line[0] == ' ' || line[0] == '\t';
    if (continuation && !message.fields.empty()) {
      message.fields.back().append("\r\n").append(line);
      continue;
    }
    if (FieldName(line).empty()) {
      if (number == 1) throw EMessageFormatError("the message has no header block: its first line is not a header field such as \"Subject: ...\"");
      throw EMessageFormatError("line " + std::to_string(number) +
                                " of the header block is not a header field (a blank line must end the header block)");
    }
    message.fields.emplace_back(line);
  }
  if (message.fields.empty()) throw EMessageFormatError("the message has no header block: it starts with a blank line or is empty");
  if (!blankLineSeen) return message;
  const std::size_t bodyStart = cutter.position;
  while (cutter.Next(line)) CheckLength(line, ++number);
  message.body = WithoutLastLineBreak(text.substr(bodyStart));
  return message;
}

}  // namespace smtpqel
