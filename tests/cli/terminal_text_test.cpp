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

}  // namespace
}  // namespace smtpqel::cli
