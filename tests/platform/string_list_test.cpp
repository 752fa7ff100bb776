/*
 * Checks how a string list cuts text into lines, joins them again and keeps them in order when it
 * grows large.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/StringList.h"

namespace smtpqel {
namespace {

TEST(StringList, SetTextCutsAtEveryKindOfLineBreak) {
  struct Case { std::string text; std::vector<std::string> lines; };
  // CR LF counts as one break but LF CR as two, so "a\n\rb" has an empty line in the middle. A
  // break at the end adds no empty line, and a NUL ends the text.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\n", {"a"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {std::string("a\0b", 3), {"a"}},
  };
  for (const Case& c : cases) {
    TStringList list;
    // SetText must replace this line, not append to it.
    list.Add("old");
    list.SetText(c.text);
    ASSERT_EQ(list.Count(), c.lines.size()) << c.text;
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(list[i], c.lines[i]) << c.text;
  }
}

TEST(StringList, KeepsManyLinesAcrossBlocksIntact) {
  TStringList list;
  std::string big(3 << 20, 'x');  // larger than one block
  for (int i = 0; i < 100000; ++i) list.Add(std::to_string(i));
  list.Insert(5, big);
  // This moves the big line from 5 to 6 and the old "5" to 7.
  list.Insert(0, "first");
  list.Add("");
  ASSERT_EQ(list.Count(), 100003u);
  EXPECT_EQ(list[0], "first");
  EXPECT_EQ(list[6], big);
  EXPECT_EQ(list[7], "5");
  EXPECT_EQ(list[100001], "99999");
  EXPECT_EQ(list[100002], "");
  TStringList copy = list;
  EXPECT_TRUE(copy == list);
  EXPECT_EQ(copy.TextSize(), copy.Text().size());
}

TEST(StringList, TextEndsEveryLineWithCrLf) {
  TStringList list{"a", "", "b"};
  EXPECT_EQ(list.Text(), "a\r\n\r\nb\r\n");
  // The list is its own source here: its 3 lines must be added once, giving 6.
  list.AddStrings(list);
  EXPECT_EQ(list.Count(), 6u);
  list.Clear();
  EXPECT_EQ(list.Text(), "");
}

}  // namespace
}  // namespace smtpqel
