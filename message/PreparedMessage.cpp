#include "message/PreparedMessage.h"

#include <algorithm>
#include <cstddef>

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

std::string_view WithoutLastLineBreak(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

}  // namespace

bool StartsHeaderField(std::string_view line) noexcept { return !FieldName(line).empty(); }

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

bool TPreparedBody::Next(std::string_view& item) {
  std::string_view block;
  if (!lines_.NextBlock(block)) return false;
  const bool first = !started_;
  started_ = true;
  item = WithoutLastLineBreak(block);
  return !(first && item.empty() && lines_.AtEnd());
}

namespace {

// Reads the header block into message; false when the input ended without
// the blank line (there is no body then).
bool ReadHeaderBlock(TLineReader& lines, TPreparedMessage& message) {
  std::string_view line;
  std::size_t number = 0;
  bool blankLineSeen = false;
  while (lines.NextLine(line)) {
    ++number;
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
  return blankLineSeen;
}

}  // namespace

TPreparedMessage ParsePreparedMessage(std::string_view text) {
  TPreparedMessage message;
  TLineReader lines(TextReader(text));
  if (!ReadHeaderBlock(lines, message)) return message;
  const std::size_t bodyStart = static_cast<std::size_t>(lines.Consumed());
  // Every line is checked before anything is sent.
  std::string_view block;
  while (lines.NextBlock(block)) {
  }
  message.body = WithoutLastLineBreak(text.substr(bodyStart));
  return message;
}

TPreparedMessage ReadPreparedMessage(TByteReader reader) {
  TPreparedMessage message;
  TLineReader lines(std::move(reader));
  ReadHeaderBlock(lines, message);
  message.bodySource = std::make_unique<TPreparedBody>(std::move(lines));
  return message;
}

}  // namespace smtpqel
