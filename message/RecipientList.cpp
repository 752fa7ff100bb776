#include "message/RecipientList.h"

#include "mailbase/AddressRoutines.h"

namespace smtpqel {

namespace {

constexpr std::string_view kBlanks = " \t";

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
    while (i < list.size() && !isDelimiter(i)) ++i;
    const std::string_view entry = TrimBlanks(list.substr(start, i - start));
    if (!entry.empty()) entries.emplace_back(entry);
  }
  return entries;
}

}  // namespace smtpqel
