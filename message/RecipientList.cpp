#include "message/RecipientList.h"

#include "mailbase/AddressRoutines.h"

namespace smtpqel {

namespace {

constexpr std::string_view kBlanks = " \t";

// Just past the quote that closes the quoted string opening at position
// (a backslash takes the next character as it is); position + 1 when none
// closes it, so a stray quote is an ordinary character.
std::size_t ClosedQuoteEnd(std::string_view list, std::size_t position) {
  for (std::size_t i = position + 1; i < list.size(); ++i) {
    if (list[i] == '\\') {
      ++i;
    } else if (list[i] == '"') {
      return i + 1;
    }
  }
  return position + 1;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) noexcept {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::vector<std::string> RecipientEntries(std::string_view list) {
  const TDelimiters& delimiters = RecipientDelimiters();
  const auto isDelimiter = [&](std::size_t i) { return delimiters.test(static_cast<unsigned char>(list[i])); };
  std::vector<std::string> entries;
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && isDelimiter(i)) ++i;
    const std::size_t start = i;
    bool partStart = true;  // where a quoted local part or name may begin
    while (i < list.size() && !isDelimiter(i)) {
      const char c = list[i];
      if (c == '"' && partStart) {
        i = ClosedQuoteEnd(list, i);
      } else {
        ++i;
      }
      partStart = c == '|' || ((c == ' ' || c == '\t') && partStart);
    }
    const std::string_view entry = TrimBlanks(list.substr(start, i - start));
    if (!entry.empty()) entries.emplace_back(entry);
  }
  return entries;
}

}  // namespace smtpqel
