// Address and word routines. Every length, position and count
// is size_t wide (PosFrom: 64-bit signed), so the 8- and 16-bit limits of the
// original do not exist here: a bar beyond position 255 is found, and texts of
// 65,535 characters or more are scanned like any other.
#include "mailbase/AddressRoutines.h"

#include <utility>

namespace smtpqel {

namespace {

bool IsDelimiter(const TDelimiters& delimiters, char c) {
  return delimiters.test(static_cast<unsigned char>(c));
}

// The shared word scan: the 0-based index of the first byte of word n (n >= 1),
// or npos when s holds fewer than n words.
std::size_t FindWord(std::size_t n, std::string_view s, const TDelimiters& delimiters) {
  std::size_t i = 0;
  std::size_t count = 0;
  while (i < s.size()) {
    while (i < s.size() && IsDelimiter(delimiters, s[i])) ++i;
    if (i < s.size()) {
      if (++count == n) return i;
    }
    while (i < s.size() && !IsDelimiter(delimiters, s[i])) ++i;
  }
  return std::string_view::npos;
}

}  // namespace

TDelimiters MakeDelimiters(std::string_view chars) {
  TDelimiters set;
  for (char c : chars) set.set(static_cast<unsigned char>(c));
  return set;
}

const TDelimiters& RecipientDelimiters() {
  static const TDelimiters set = MakeDelimiters(",;");
  return set;
}

void SplitAddress(std::string_view entry, std::string& address, std::string& name) {
  std::size_t bar = entry.find('|');
  if (bar == std::string_view::npos) {
    address.assign(entry);
    name.clear();
    return;
  }
  // Assign through temporaries: entry may view address or name.
  std::string before(entry.substr(0, bar));
  std::string after(entry.substr(bar + 1));
  name = std::move(before);
  address = std::move(after);
}

std::size_t WordCount(std::string_view s, const TDelimiters& delimiters) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsDelimiter(delimiters, s[i])) ++i;
    if (i < s.size()) ++count;
    while (i < s.size() && !IsDelimiter(delimiters, s[i])) ++i;
  }
  return count;
}

std::size_t WordPosition(std::size_t n, std::string_view s, const TDelimiters& delimiters) {
  if (n == 0) return 0;
  std::size_t at = FindWord(n, s, delimiters);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string ExtractWord(std::size_t n, std::string_view s, const TDelimiters& delimiters) {
  std::size_t position = WordPosition(n, s, delimiters);
  if (position == 0) return {};
  std::size_t begin = position - 1;
  std::size_t end = begin;
  while (end < s.size() && !IsDelimiter(delimiters, s[end])) ++end;
  return std::string(s.substr(begin, end - begin));
}

std::string ReplaceAll(std::string s, std::string_view old, std::string_view replacement) {
  if (old.empty()) return s;
  std::size_t match = s.find(old);
  if (match == std::string::npos) return s;
  // One pass over the original text gives what the classic delete/insert loop
  // gives: each search starts right after the text just inserted, that is in
  // the original text right after the match, so inserted text is never searched.
  std::string result;
  result.reserve(s.size());
  std::size_t from = 0;
  while (match != std::string::npos) {
    result.append(s, from, match - from);
    result.append(replacement);
    from = match + old.size();
    match = s.find(old, from);
  }
  result.append(s, from, std::string::npos);
  return result;
}

std::int64_t PosFrom(std::string_view sub, std::string_view s, std::int64_t start) {
  if (sub.empty()) return 0;
  std::size_t from = 0;
  if (start > 1) {
    // Compared at 64 bits first: a size_t of 32 bits must not wrap a far start.
    if (static_cast<std::uint64_t>(start - 1) >= s.size()) return 0;
    from = static_cast<std::size_t>(start - 1);
  }
  std::size_t at = s.find(sub, from);
  return at == std::string_view::npos ? 0 : static_cast<std::int64_t>(at) + 1;
}

std::string IfThenStr(bool condition, std::string whenTrue, std::string whenFalse) {
  return condition ? std::move(whenTrue) : std::move(whenFalse);
}

}  // namespace smtpqel
