/*
 * Cuts a recipient list in one scan: skip a run of delimiters, then copy the run of other
 * characters behind it.
 */
#include "smtp/RecipientList.h"

#include "mailbase/AddressRoutines.h"

namespace smtpqel {

std::vector<std::string> RecipientEntries(std::string_view list) {
  const TDelimiters& delimiters = RecipientDelimiters();
  // The cast keeps bytes above 127 from becoming negative and then huge indexes.
  const auto isDelimiter = [&](std::size_t i) { return delimiters.test(static_cast<unsigned char>(list[i])); };
  std::vector<std::string> entries;
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && isDelimiter(i)) ++i;
    const std::size_t start = i;
    while (i < list.size() && !isDelimiter(i)) ++i;
    // After trailing delimiters start equals the list's length, so nothing is added.
    if (i > start) entries.emplace_back(list.substr(start, i - start));
  }
  return entries;
}

}  // namespace smtpqel
