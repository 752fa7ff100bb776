// What body and part items become on the wire inside DATA.
#include <gtest/gtest.h>

#include <string>

#include "smtp/DataLines.h"

namespace smtpqel {
namespace {

TEST(DataLines, CutsEveryKindOfLineBreakAndDotStuffs) {
  const struct {
    std::string item;
    std::string wire;
  } cases[] = {
      {"plain", "plain\r\n"},
      {"", "\r\n"},
      {".", "..\r\n"},
      {"..", "...\r\n"},
      {".hidden", "..hidden\r\n"},
      {"a.b", "a.b\r\n"},
      {" .", " .\r\n"},
      {"a\r\nb", "a\r\nb\r\n"},
      {"a\nb", "a\r\nb\r\n"},
      {"a\rb", "a\r\nb\r\n"},
      {"a\n\rb", "a\r\n\r\nb\r\n"},   // LF then CR: two breaks, not one
      {"a\r\n", "a\r\n\r\n"},         // the item's own break, then the item's end
      {"\r\n.\r\n", "\r\n..\r\n\r\n"},
      {"\n.\n", "\r\n..\r\n\r\n"},
      {"x\r\n.\r\nMAIL FROM:<evil@x>", "x\r\n..\r\nMAIL FROM:<evil@x>\r\n"},
      {".\r.\n.", "..\r\n..\r\n..\r\n"},
      {std::string("nul\0byte", 8), std::string("nul\0byte\r\n", 10)},
  };
  for (const auto& c : cases) {
    std::string wire = "prefix|";
    AppendDataLines(c.item, wire);
    EXPECT_EQ(wire, "prefix|" + c.wire) << "item: " << testing::PrintToString(c.item);
  }
}

TEST(DataLines, AnEncodedLineIsDotStuffedAndOneWithABreakStillCut) {
  // A uuencoded line of 14 bytes starts with "." ('.' is 14 + 32).
  const struct {
    std::string line;
    std::string wire;
  } cases[] = {{".'7V)X", "..'7V)X\r\n"}, {"", "\r\n"}, {"QUJD", "QUJD\r\n"}, {"a\r\n.", "a\r\n..\r\n"}};
  for (const auto& c : cases) {
    std::string wire = "prefix|";
    AppendEncodedLine(c.line, wire);
    EXPECT_EQ(wire, "prefix|" + c.wire) << testing::PrintToString(c.line);
  }
}

TEST(DataLines, NoItemCanPutTheEndMarkerOrABareBreakOnTheWire) {
  // Every item made of the characters that matter, up to five long, through
  // both ways onto the wire.
  const char alphabet[] = {'.', '\r', '\n', 'a'};
  std::string item;
  for (auto append : {&AppendDataLines, &AppendEncodedLine})
  for (int length = 0; length <= 5; ++length) {
    const int combinations = 1 << (2 * length);
    for (int code = 0; code < combinations; ++code) {
      item.clear();
      for (int k = 0; k < length; ++k) item += alphabet[(code >> (2 * k)) & 3];
      // As after the DATA reply: the stream starts as if CR LF just went out.
      std::string wire = "\r\n";
      append(item, wire);
      ASSERT_EQ(wire.find("\r\n.\r\n"), std::string::npos) << testing::PrintToString(item);
      for (std::size_t i = 0; i < wire.size(); ++i) {
        if (wire[i] == '\r') {
          ASSERT_EQ(wire[i + 1], '\n') << testing::PrintToString(item);
        }
        if (wire[i] == '\n') {
          ASSERT_EQ(wire[i - 1], '\r') << testing::PrintToString(item);
        }
      }
    }
  }
}

}  // namespace
}  // namespace smtpqel
