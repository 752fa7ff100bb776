#include "cli/SendmailInput.h"

#include <vector>

#include "message/HeaderBlock.h"

namespace smtpqel::cli {

std::string_view UntilDotLine(std::string_view input) {
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? input.size() : end + 1;
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == ".") return input.substr(0, start);
    start = next;
  }
  return input;
}

void AddMissingFields(TPreparedMessage& message, const MissingFieldValues& values) {
  std::vector<std::string> added;
  if (!message.Has("From")) {
    // The list syntax would split a name at "," ";" or "|", and a line break
    // would start a field of its own.
    std::string name;
    for (const char c : values.fullName) {
      const bool blank = c == ',' || c == ';' || c == '|' || c == '\r' || c == '\n' || c == ' ' || c == '\t';
      if (!blank) {
        name += c;
      } else if (!name.empty() && name.back() != ' ') {
        name += ' ';
      }
    }
    if (!name.empty() && name.back() == ' ') name.pop_back();
    const std::string entry = name.empty() ? values.senderAddress : name + "|" + values.senderAddress;
    added.push_back("From: " + FormatAddressList(entry));
  }
  if (!message.Has("Date")) added.push_back("Date: " + values.date);
  if (!message.Has("Message-ID")) added.push_back("Message-ID: " + values.messageId);
  message.fields.insert(message.fields.begin(), added.begin(), added.end());
}

}  // namespace smtpqel::cli
