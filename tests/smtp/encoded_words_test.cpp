// RFC 2047 encoded words and the text checks behind them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/EncodedWords.h"
#include "support/EncodedWordDecoder.h"

namespace smtpqel {
namespace {

using testing_support::DecodeEncodedWord;

TEST(TextChecks, TellAsciiAndWellFormedUtf8) {
  const struct {
    std::string text;
    bool ascii;
    bool utf8;
  } cases[] = {
      {"", true, true},
      {"plain text, 100%", true, true},
      {"Gr\xC3\xBC\xC3\x9F" "e", false, true},            // two-byte sequences
      {"\xE2\x82\xAC 5", false, true},                    // euro sign, three bytes
      {"\xF0\x9F\x93\xA7", false, true},                  // four bytes, U+1F4E7
      {"\xF4\x8F\xBF\xBF", false, true},                  // U+10FFFF, the last one
      {"caf\xE9", false, false},                          // ISO-8859-1, not UTF-8
      {"\xC3", false, false},                             // cut short
      {"\xE2\x82", false, false},
      {"\x80", false, false},                             // lone continuation byte
      {"\xC0\xAF", false, false},                         // overlong "/"
      {"\xE0\x80\xAF", false, false},                     // overlong, three bytes
      {"\xED\xA0\x80", false, false},                     // surrogate
      {"\xF4\x90\x80\x80", false, false},                 // above U+10FFFF
      {"\xFF", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsAscii(c.text), c.ascii) << testing::PrintToString(c.text);
    EXPECT_EQ(IsValidUtf8(c.text), c.utf8) << testing::PrintToString(c.text);
  }
}

TEST(EncodedWords, ShortTextsGiveOneWordInTheShorterForm) {
  const struct {
    std::string text;
    const char* charset;
    std::vector<std::string> words;
  } cases[] = {
      {"M\xC3\xBCller meeting", "utf-8", {"=?utf-8?Q?M=C3=BCller_meeting?="}},
      {"Gr\xC3\xBC\xC3\x9F" "e", "utf-8", {"=?utf-8?B?R3LDvMOfZQ==?="}},
      {"caf\xE9 au lait", "iso-8859-1", {"=?iso-8859-1?Q?caf=E9_au_lait?="}},
      // Characters with a meaning in Q or in headers are always quoted.
      {"x=1? a_b \"c\", d\xE9 and some more plain words", "iso-8859-1",
       {"=?iso-8859-1?Q?x=3D1=3F_a=5Fb_=22c=22=2C_d=E9_and_some_more_plain_words?="}},
      // Cyrillic: B is shorter than three characters per byte.
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "utf-8", {"=?utf-8?B?0J/RgNC40LLQtdGC?="}},
      {"", "utf-8", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeWords(c.text, c.charset), c.words) << testing::PrintToString(c.text);
  }
}

// Long texts in both forms: every word within its limit, whole characters
// in every word, and the words together give the text back.
TEST(EncodedWords, LongTextsSplitIntoWholeCharacterWordsWithinTheLimits) {
  std::string latin, cyrillic, emoji;
  for (int i = 0; i < 40; ++i) latin += "M\xC3\xBCller meeting notes for today ";
  for (int i = 0; i < 60; ++i) cyrillic += "\xD0\x9F\xD1\x80\xD0\xB8";
  for (int i = 0; i < 50; ++i) emoji += "\xF0\x9F\x93\xA7";
  const struct {
    std::string text;
    char form;
    std::size_t firstMax;
  } cases[] = {{latin, 'Q', 66}, {cyrillic, 'B', 66}, {emoji, 'B', 75}, {latin, 'Q', 30}, {cyrillic, 'B', 5}};
  for (const auto& c : cases) {
    const std::vector<std::string> words = EncodeWords(c.text, "utf-8", c.firstMax);
    ASSERT_GT(words.size(), 1u);
    std::string joined;
    for (std::size_t i = 0; i < words.size(); ++i) {
      // A first limit too small for one character is treated as absent.
      const std::size_t limit = i == 0 && c.firstMax >= 30 ? c.firstMax : kMaxEncodedWordLength;
      EXPECT_LE(words[i].size(), limit) << words[i];
      const auto decoded = DecodeEncodedWord(words[i]);
      ASSERT_TRUE(decoded.has_value()) << words[i];
      EXPECT_EQ(decoded->form, c.form);
      EXPECT_EQ(decoded->charset, "utf-8");
      EXPECT_TRUE(IsValidUtf8(decoded->bytes)) << "a character was split: " << words[i];
      joined += decoded->bytes;
    }
    EXPECT_EQ(joined, c.text);
  }
}

TEST(EncodedWords, OtherCharsetsSplitAtAnyByte) {
  const std::string text(200, '\xE9');
  std::string joined;
  for (const std::string& word : EncodeWords(text, "iso-8859-1")) {
    EXPECT_LE(word.size(), kMaxEncodedWordLength);
    joined += DecodeEncodedWord(word).value().bytes;
  }
  EXPECT_EQ(joined, text);
}

TEST(EncodedWords, InvalidUtf8BytesTravelOneByOne) {
  const std::string text = "ok \xFF\xC3 end";
  std::string joined;
  for (const std::string& word : EncodeWords(text, "utf-8")) joined += DecodeEncodedWord(word).value().bytes;
  EXPECT_EQ(joined, text);
}

}  // namespace
}  // namespace smtpqel
