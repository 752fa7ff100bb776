// The address and word routines against plain references written from their
// rules: the entry split at the first bar, the word scan (skip delimiters,
// count, skip the word), the replace-all as a delete-insert-search-on loop,
// and the search from a start position as cut, search, add back.
//
// Input: byte 0 picks a run of padding put in front of the text (from 0xC0
// on: lengths around 255, 511 and 65,536, so that positions beyond 8 and 16
// bits come up), byte 1 is the padding byte; the rest gives, in turn, the
// delimiter set, the text, the old and new texts of the replace, a word
// number and a start.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "mailbase/AddressRoutines.h"

namespace {

using namespace smtpqel;

struct TWord {
  std::size_t position;  // 1-based
  std::string text;
};

// Texts longer than this (the 64 KiB paddings) get fewer of the checks that
// scan them from the start.
constexpr std::size_t kLongText = 8192;

bool InSet(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

std::vector<TWord> ReferenceWords(std::string_view s, std::string_view delimiters) {
  std::vector<TWord> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && InSet(delimiters, s[i])) ++i;
    if (i == s.size()) break;
    TWord word{i + 1, {}};
    while (i < s.size() && !InSet(delimiters, s[i])) word.text += s[i++];
    words.push_back(std::move(word));
  }
  return words;
}

std::int64_t ReferencePosFrom(std::string_view sub, std::string_view s, std::int64_t start) {
  if (sub.empty()) return 0;
  std::size_t cut = 0;
  if (start > 1) cut = static_cast<std::uint64_t>(start - 1) < s.size() ? static_cast<std::size_t>(start - 1) : s.size();
  for (std::size_t i = cut; i + sub.size() <= s.size(); ++i) {
    std::size_t k = 0;
    while (k < sub.size() && s[i + k] == sub[k]) ++k;
    if (k == sub.size()) return static_cast<std::int64_t>(i) + 1;
  }
  return 0;
}

std::string ReferenceReplaceAll(std::string s, std::string_view old, std::string_view replacement) {
  if (old.empty()) return s;
  std::int64_t p = ReferencePosFrom(old, s, 1);
  while (p != 0) {
    const auto at = static_cast<std::size_t>(p - 1);
    s.erase(at, old.size());
    s.insert(at, replacement);
    p = ReferencePosFrom(old, s, p + static_cast<std::int64_t>(replacement.size()));
  }
  return s;
}

void CheckSplit(std::string_view entry) {
  const std::size_t bar = entry.find('|');
  const std::string wantAddress(bar == std::string_view::npos ? entry : entry.substr(bar + 1));
  const std::string wantName(bar == std::string_view::npos ? std::string_view() : entry.substr(0, bar));

  std::string address = "stale address", name = "stale name";
  SplitAddress(entry, address, name);
  FUZZ_CHECK(address == wantAddress && name == wantName);
  // The entry may be one of the outputs themselves.
  std::string same(entry);
  std::string other = "stale";
  SplitAddress(same, same, other);
  FUZZ_CHECK(same == wantAddress && other == wantName);
  same.assign(entry);
  other = "stale";
  SplitAddress(same, other, same);
  FUZZ_CHECK(other == wantAddress && same == wantName);
}

void CheckWords(std::string_view s, std::string_view delimiterChars, std::size_t fuzzedN) {
  const TDelimiters delimiters = MakeDelimiters(delimiterChars);
  for (int c = 0; c < 256; ++c) FUZZ_CHECK(delimiters.test(static_cast<std::size_t>(c)) == InSet(delimiterChars, static_cast<char>(c)));
  const std::vector<TWord> words = ReferenceWords(s, delimiterChars);
  FUZZ_CHECK(WordCount(s, delimiters) == words.size());

  auto check = [&](std::size_t n) {
    const bool exists = n >= 1 && n <= words.size();
    FUZZ_CHECK(WordPosition(n, s, delimiters) == (exists ? words[n - 1].position : 0));
    FUZZ_CHECK(ExtractWord(n, s, delimiters) == (exists ? words[n - 1].text : std::string()));
  };
  // Each call scans from the start, so a long text gets only the last word,
  // the one past it and the fuzzed number; one of ordinary length also its
  // first and last few words and the far numbers.
  for (std::size_t n : {words.size(), words.size() + 1, fuzzedN}) check(n);
  if (s.size() > kLongText) return;
  for (std::size_t n = 0; n <= words.size() + 1; ++n) {
    if (n < 16 || n + 16 > words.size()) check(n);
  }
  for (std::size_t n : {std::size_t{65535}, std::size_t{65536}, std::numeric_limits<std::size_t>::max()}) check(n);
}

void CheckPosFrom(std::string_view sub, std::string_view s, std::int64_t fuzzedStart) {
  const auto length = static_cast<std::int64_t>(s.size());
  std::vector<std::int64_t> starts = {1, 65536, 65537, length, fuzzedStart};
  if (s.size() <= kLongText) {
    for (std::int64_t start : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, std::int64_t{0},
                               std::int64_t{2}, length - 1, length + 1, length + 2, std::int64_t{256},
                               std::int64_t{257}, std::numeric_limits<std::int64_t>::max()}) {
      starts.push_back(start);
    }
  }
  if (s.size() <= 512) {
    for (std::int64_t start = 0; start <= length + 1; ++start) starts.push_back(start);
  }
  for (std::int64_t start : starts) FUZZ_CHECK(PosFrom(sub, s, start) == ReferencePosFrom(sub, s, start));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Mostly none or short: a run over 64 KiB of text is slow.
  static constexpr std::size_t kPadding[] = {1, 254, 255, 256, 257, 510, 511, 512, 65535, 65536, 65537};
  const std::size_t padding = data[0] < 0xC0 ? 0 : kPadding[(data[0] - 0xC0) % std::size(kPadding)];
  const char padByte = static_cast<char>(data[1]);
  FuzzedDataProvider provider(data + 2, size - 2);
  const std::string delimiters = provider.ConsumeRandomLengthString(16);
  const std::string text = provider.ConsumeRandomLengthString(4096);
  const std::string old = provider.ConsumeRandomLengthString(64);
  const std::string replacement = provider.ConsumeRandomLengthString(64);
  const auto n = provider.ConsumeIntegral<std::size_t>();
  const auto start = provider.ConsumeIntegral<std::int64_t>();
  const bool condition = provider.ConsumeBool();

  const std::string padded = std::string(padding, padByte) + text;
  CheckSplit(text);
  CheckSplit(padded);
  CheckWords(padded, delimiters, n);
  FUZZ_CHECK(RecipientDelimiters() == MakeDelimiters(",;"));
  CheckPosFrom(old, padded, start);
  CheckPosFrom(text, old + replacement, start);
  // The reference replace is quadratic: the unpadded text only.
  FUZZ_CHECK(ReplaceAll(text, old, replacement) == ReferenceReplaceAll(text, old, replacement));
  FUZZ_CHECK(ReplaceAll(text, replacement, old) == ReferenceReplaceAll(text, replacement, old));
  FUZZ_CHECK(IfThenStr(condition, text, old) == (condition ? text : old));
  return 0;
}
