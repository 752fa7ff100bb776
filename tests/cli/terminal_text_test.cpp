// Server text on its way to the terminal: every control character but the
// tab is shown, not obeyed.
#include <gtest/gtest.h>

#include <string>

#include "cli/TerminalText.h"

namespace smtpqel::cli {
namespace {

TEST(TerminalText, ControlCharactersAreShownNotObeyed) {
  const struct {
    std::string raw;
    std::string shown;
  } cases[] = {
      {"550 no such user", "550 no such user"},
      {"550 a\tb", "550 a\tb"},
      {"550 \x1B]0;owned\x07 \x1B[2J", "550 ^[]0;owned\\x07 ^[[2J"},
      {std::string("nul\0cr\rlf\nbs\bdel\x7F", 17), "nul\\x00cr\\x0dlf\\x0abs\\x08del\\x7f"},
      {"csi \xC2\x9B" "31m", "csi \\xc2\\x9b31m"},
      {"caf\xC3\xA9 \xC2\xA0nbsp", "caf\xC3\xA9 \xC2\xA0nbsp"},
      {"lone lead \xC2", "lone lead \xC2"},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalSafe(c.raw), c.shown) << testing::PrintToString(c.raw);
}

// A terminal that reads one character a byte acts on 0x9B as on ESC [, so
// every byte from 0x80 to 0x9F is shown there; a UTF-8 terminal keeps whole
// characters whose later bytes fall in that range, and still sees a lone one
// shown.
TEST(TerminalText, C1BytesAreShownForTheCodingTheTerminalReads) {
  const struct {
    std::string raw;
    std::string utf8;
    std::string eightBit;
  } cases[] = {
      {"550 \x9B" "2J gone", "550 \\x9b2J gone", "550 \\x9b2J gone"},
      {"\x84\x85\x8D\x90\x9D\x9C\x9F\x80", "\\x84\\x85\\x8d\\x90\\x9d\\x9c\\x9f\\x80",
       "\\x84\\x85\\x8d\\x90\\x9d\\x9c\\x9f\\x80"},
      {"csi \xC2\x9B" "31m", "csi \\xc2\\x9b31m", "csi \\xc2\\x9b31m"},
      {"\xE2\x80\x9Cquoted\xE2\x80\x9D", "\xE2\x80\x9Cquoted\xE2\x80\x9D",
       "\xE2\\x80\\x9cquoted\xE2\\x80\\x9d"},
      {"\xF0\x9F\x93\xA7 mail", "\xF0\x9F\x93\xA7 mail", "\xF0\\x9f\\x93\xA7 mail"},
      {"caf\xE9 \xA0 \xFF", "caf\xE9 \xA0 \xFF", "caf\xE9 \xA0 \xFF"},
      {"cut \xE2\x80", "cut \xE2\\x80", "cut \xE2\\x80"},
      {"overlong \xE0\x80\x9B", "overlong \xE0\\x80\\x9b", "overlong \xE0\\x80\\x9b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.raw));
    EXPECT_EQ(TerminalSafe(c.raw, TerminalCoding::Utf8), c.utf8);
    EXPECT_EQ(TerminalSafe(c.raw, TerminalCoding::EightBit), c.eightBit);
  }
}

}  // namespace
}  // namespace smtpqel::cli
