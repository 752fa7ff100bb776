// Address and word routines: the documented edge cases as tables, then
// the widened widths at lengths around 255, 256 and 65,536, where the
// original's 8- and 16-bit counters wrapped.
#include "mailbase/AddressRoutines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace smtpqel;

TEST(AddressRoutines, SplitAddress) {
  struct Case {
    std::string entry, name, address;
  } cases[] = {
      {"", "", ""},
      {"box", "", "box"},
      {"Sales|box", "Sales", "box"},
      {"|box", "", "box"},
      {"Sales|", "Sales", ""},
      {"A|B|C", "A", "B|C"},
      {"Sales | box", "Sales ", " box"},
      {"|", "", ""},
  };
  for (const Case& c : cases) {
    std::string address = "stale", name = "stale";
    SplitAddress(c.entry, address, name);
    EXPECT_EQ(name, c.name) << c.entry;
    EXPECT_EQ(address, c.address) << c.entry;
  }
}

TEST(AddressRoutines, SplitAddressIntoItsOwnInput) {
  std::string entry = "Sales|box";
  std::string name;
  SplitAddress(entry, entry, name);  // the address replaces the entry it came from
  EXPECT_EQ(entry, "box");
  EXPECT_EQ(name, "Sales");
}

TEST(AddressRoutines, Delimiters) {
  const TDelimiters& set = RecipientDelimiters();
  EXPECT_EQ(set.count(), 2u);
  EXPECT_TRUE(set.test(','));
  EXPECT_TRUE(set.test(';'));
  EXPECT_FALSE(set.test(' '));
  TDelimiters high = MakeDelimiters("\xff\x80");
  EXPECT_TRUE(high.test(255));
  EXPECT_TRUE(high.test(128));
  EXPECT_EQ(WordCount("a\xff" "b\x80" "c", high), 3u);  // tested by byte value
}

TEST(AddressRoutines, Words) {
  struct Case {
    std::string s;
    std::size_t count;
    std::vector<std::size_t> positions;  // of words 1, 2, ... count + 1
    std::vector<std::string> words;
  } cases[] = {
      {"", 0, {0}, {""}},
      {",,,", 0, {0}, {""}},
      {",a,,b,", 2, {2, 5, 0}, {"a", "b", ""}},
      {"a;b, c", 3, {1, 3, 5, 0}, {"a", "b", " c", ""}},
      {"one", 1, {1, 0}, {"one", ""}},
      {";;x", 1, {3, 0}, {"x", ""}},
      {"x;;", 1, {1, 0}, {"x", ""}},
      {"ab,cd;ef", 3, {1, 4, 7, 0}, {"ab", "cd", "ef", ""}},
  };
  const TDelimiters& d = RecipientDelimiters();
  for (const Case& c : cases) {
    EXPECT_EQ(WordCount(c.s, d), c.count) << c.s;
    EXPECT_EQ(WordPosition(0, c.s, d), 0u) << c.s;
    EXPECT_EQ(ExtractWord(0, c.s, d), "") << c.s;
    for (std::size_t n = 1; n <= c.positions.size(); ++n) {
      EXPECT_EQ(WordPosition(n, c.s, d), c.positions[n - 1]) << c.s << " word " << n;
      EXPECT_EQ(ExtractWord(n, c.s, d), c.words[n - 1]) << c.s << " word " << n;
    }
    EXPECT_EQ(WordPosition(1000, c.s, d), 0u);
  }
}

TEST(AddressRoutines, ReplaceAll) {
  struct Case {
    std::string s, old, replacement, result;
  } cases[] = {
      {"a|b|c", "|", " ", "a b c"},
      {"aXa", "a", "aa", "aaXaa"},  // inserted text is not searched again
      {"aaa", "aa", "b", "ba"},
      {"abab", "ab", "", ""},
      {"text", "", "x", "text"},  // an empty Old changes nothing
      {"", "a", "b", ""},
      {"none", "z", "y", "none"},
      {"aaaa", "a", "", ""},
      {"abcabc", "abc", "abcabc", "abcabcabcabc"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceAll(c.s, c.old, c.replacement), c.result) << c.s << " " << c.old;
}

TEST(AddressRoutines, PosFrom) {
  struct Case {
    std::string sub, s;
    std::int64_t start, result;
  } cases[] = {
      {"a", "banana", 1, 2}, {"a", "banana", 3, 4},   {"a", "banana", 7, 0},   {"a", "banana", 0, 2},
      {"a", "banana", 100, 0}, {"a", "banana", -5, 2}, {"a", "banana", 6, 6},  {"", "banana", 1, 0},
      {"na", "banana", 4, 5},  {"nab", "banana", 1, 0}, {"banana", "banana", 1, 1}, {"a", "", 1, 0},
      {"a", "banana", INT64_MAX, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PosFrom(c.sub, c.s, c.start), c.result) << c.sub << " in " << c.s << " from " << c.start;
}

TEST(AddressRoutines, IfThenStr) {
  EXPECT_EQ(IfThenStr(true, "yes", "no"), "yes");
  EXPECT_EQ(IfThenStr(false, "yes", "no"), "no");
}

// The original kept the bar's position in 8 bits: a bar at 256 was missed, one
// at 257 split at position 1. Widened, every position splits where the bar is.
TEST(AddressRoutines, SplitAddressAtLongPositions) {
  for (std::size_t at : {1u, 254u, 255u, 256u, 257u, 511u, 512u, 65535u, 65536u, 65537u}) {
    std::string name(at - 1, 'n');
    name[0] = 'N';
    std::string entry = name + "|addr@example.com";
    std::string address, gotName;
    SplitAddress(entry, address, gotName);
    EXPECT_EQ(gotName, name) << "bar at " << at;
    EXPECT_EQ(address, "addr@example.com") << "bar at " << at;
  }
  std::string bare(70000, 'x');
  std::string address, name;
  SplitAddress(bare, address, name);
  EXPECT_EQ(address, bare);
  EXPECT_EQ(name, "");
}

// The original's 16-bit length, position and count: texts of 65,535
// characters and more, word numbers above 65,535, words beyond position 65,535.
TEST(AddressRoutines, WordsOfLongTexts) {
  const TDelimiters& d = RecipientDelimiters();
  for (std::size_t length : {255u, 256u, 65534u, 65535u, 65536u, 65537u, 131073u}) {
    std::string one(length, 'w');
    EXPECT_EQ(WordCount(one, d), 1u) << length;
    EXPECT_EQ(ExtractWord(1, one, d).size(), length);
    // A word that starts beyond the old 16-bit range.
    std::string late = std::string(length, ',') + "last";
    EXPECT_EQ(WordCount(late, d), 1u) << length;
    EXPECT_EQ(WordPosition(1, late, d), length + 1) << length;
    EXPECT_EQ(ExtractWord(1, late, d), "last") << length;
  }
  // 70,000 one-letter words: counts and word numbers above 65,535.
  std::string many;
  for (int i = 0; i < 70000; ++i) {
    many += i % 2 ? ';' : ',';
    many += static_cast<char>('a' + i % 26);
  }
  EXPECT_EQ(WordCount(many, d), 70000u);
  EXPECT_EQ(WordPosition(65536, many, d), 2u * 65536);
  EXPECT_EQ(ExtractWord(65537, many, d), std::string(1, static_cast<char>('a' + 65536 % 26)));
  EXPECT_EQ(ExtractWord(70000, many, d), std::string(1, static_cast<char>('a' + 69999 % 26)));
  EXPECT_EQ(WordPosition(70001, many, d), 0u);
  // 256 words: the 8-bit range would wrap to 0.
  std::string list;
  for (int i = 0; i < 256; ++i) {
    list += 'x';
    list += std::to_string(i);
    list += ',';
  }
  EXPECT_EQ(WordCount(list, d), 256u);
  EXPECT_EQ(ExtractWord(256, list, d), "x255");
}

// The original's 16-bit match position: replacements beyond 65,535 characters
// and a text that grows beyond that while replacing.
TEST(AddressRoutines, ReplaceAllInLongTexts) {
  for (std::size_t length : {255u, 256u, 65535u, 65536u, 65537u}) {
    std::string s = std::string(length, 'a') + "|b|c";
    EXPECT_EQ(ReplaceAll(s, "|", " "), std::string(length, 'a') + " b c") << length;
  }
  std::string bars(40000, '|');
  std::string grown = ReplaceAll(bars, "|", "<>");  // 80,000 characters
  EXPECT_EQ(grown.size(), 80000u);
  EXPECT_EQ(grown.find('|'), std::string::npos);
  EXPECT_EQ(grown.substr(79996), "<><>");
}

TEST(AddressRoutines, PosFromInLongTexts) {
  for (std::size_t length : {255u, 256u, 65535u, 65536u, 65537u}) {
    std::string s = std::string(length, 'x') + "needle" + "x" + "needle";
    std::int64_t first = static_cast<std::int64_t>(length) + 1;
    EXPECT_EQ(PosFrom("needle", s, 1), first) << length;
    EXPECT_EQ(PosFrom("needle", s, first), first) << length;
    EXPECT_EQ(PosFrom("needle", s, first + 1), first + 7) << length;
    EXPECT_EQ(PosFrom("needle", s, first + 8), 0) << length;
  }
}

}  // namespace
