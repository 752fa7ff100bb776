// Script text on its way into the message: UTF-16 to UTF-8 or Latin-1 with no
// code page in between, and the character set a message's texts pick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailer/PropertyRules.h"
#include "mailer/UnicodeText.h"

namespace smtpqel {
namespace {

TEST(UnicodeText, Utf8FromWideKeepsEveryCharacter) {
  const struct {
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {L"plain", "plain"},
      {L"\u00fcber", "\xC3\xBC" "ber"},                              // beyond ASCII, inside Latin-1
      {L"\u20ac \u65e5\u672c", "\xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC"},  // beyond Latin-1 (the ANSI "?" cases)
      {std::wstring{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},             // a surrogate pair: one character
      {std::wstring{L'a', 0xD83D, L'b'}, "a\xEF\xBF\xBD" "b"},        // an unpaired half: U+FFFD
      {std::wstring{0xDE00}, "\xEF\xBF\xBD"},
      {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},             // a NUL is kept (the component quotes it)
      {std::wstring{0x7FF, 0x800, 0xFFFF}, "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8FromWide(c.wide), c.utf8);
}

TEST(UnicodeText, Latin1OnlyWhenEveryCharacterFits) {
  EXPECT_EQ(Latin1FromWide(L"caf\u00e9 \u00ff"), std::optional<std::string>("caf\xE9 \xFF"));
  EXPECT_EQ(Latin1FromWide(L"\u0100"), std::nullopt);
  EXPECT_EQ(Latin1FromWide(L"\u20ac"), std::nullopt);
}

TEST(UnicodeText, TheMessagesTextsPickTheCharacterSet) {
  const std::vector<std::wstring> ascii{L"a@b", L"Subject", L""};
  const std::vector<std::wstring> latin1{L"a@b", L"\u00fcber"};
  const std::vector<std::wstring> beyond{L"\u00fcber", L"\u65e5"};
  const struct {
    const char* choice;
    const std::vector<std::wstring>& texts;
    TCharSet expected;
  } cases[] = {
      {"auto", ascii, csUSASCII},          {"auto", latin1, csUTF8},          {"auto", beyond, csUTF8},
      {"us-ascii", ascii, csUSASCII},      {"us-ascii", latin1, csUTF8},      // no character becomes "?"
      {"iso-8859-1", ascii, csISO8859},    {"iso-8859-1", latin1, csISO8859}, {"iso-8859-1", beyond, csUTF8},
      {"utf-8", ascii, csUTF8},            {"utf-8", beyond, csUTF8},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseMessageCharSet(c.choice, c.texts), c.expected) << c.choice;
}

}  // namespace
}  // namespace smtpqel
