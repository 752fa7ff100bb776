// TTextScan: its judgements of whole texts, and the same judgements whatever
// the pieces the text is fed in (a byte at a time takes the byte loop, a whole
// text the word-at-a-time runs), for special bytes at every offset of a word.
#include "message/TextForm.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using smtpqel::kMaxLineOctets;
using smtpqel::TTextScan;

struct Judgement {
  bool ascii, utf8, needsEncoding;
  bool operator==(const Judgement&) const = default;
};

Judgement Whole(const std::string& text) {
  TTextScan scan;
  scan.Feed(text);
  return {scan.Ascii(), scan.Utf8(), scan.NeedsEncoding()};
}

Judgement ByteByByte(const std::string& text) {
  TTextScan scan;
  for (char c : text) scan.Feed(std::string_view(&c, 1));
  return {scan.Ascii(), scan.Utf8(), scan.NeedsEncoding()};
}

std::ostream& operator<<(std::ostream& out, const Judgement& j) {
  return out << "{ascii " << j.ascii << ", utf8 " << j.utf8 << ", needsEncoding " << j.needsEncoding << "}";
}

TEST(TextScan, JudgesWholeTexts) {
  const std::string line998(kMaxLineOctets, 'x');
  struct Case {
    const char* name;
    std::string text;
    Judgement expected;
  } cases[] = {
      {"empty", "", {true, true, false}},
      {"plain lines", "Hello, world.\r\nA second line of text\r\n", {true, true, false}},
      {"a line of 998", line998 + "\r\n" + line998, {true, true, false}},
      {"a line of 999", line998 + "y", {true, true, true}},
      {"999 after a line break", "ab\n" + line998 + "y\r\n", {true, true, true}},
      {"998 on both sides of a CR", line998 + "\r" + line998, {true, true, false}},
      {"short lines, then 998", "a\nb\r\ncd\ne\n" + line998 + "\r\nf\n", {true, true, false}},
      {"short lines, then 999", "a\nb\r\ncd\ne\n" + line998 + "y\r\nf\n", {true, true, true}},
      {"999 ending among short lines", line998 + "y\nab\nc\r\n", {true, true, true}},
      {"a NUL among plain words", "abcdefghijklmnop" + std::string(1, '\0') + "qrstuvwxyz", {true, true, true}},
      {"UTF-8 after plain words", "abcdefghijklmnop caf\xc3\xa9 abcdefghijklmnop", {false, true, true}},
      {"UTF-8 cut short at the end", "abcdefghijklmnop \xe2\x82", {false, false, true}},
      {"a UTF-8 sequence broken by ASCII words", "\xe2\x82" "abcdefghijklmnop", {false, false, true}},
      {"Latin-1 after plain words", "abcdefghijklmnop caf\xe9 abcdefghijklmnop", {false, false, true}},
      {"a lone continuation byte", "abcdefgh\x80", {false, false, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Whole(c.text), c.expected) << c.name;
    EXPECT_EQ(ByteByByte(c.text), c.expected) << c.name;
  }
}

// Lines of 990 to 1006 plain bytes, each ending (or broken) by each special
// byte at each offset: the word runs must see the byte wherever it falls.
TEST(TextScan, SpecialBytesAtEveryOffsetAgreeWithTheByteLoop) {
  const std::string specials[] = {"\r", "\n", std::string(1, '\0'), "\x80", "\xc3\xa9", "\xe9", "\xf0\x9f\x98\x80"};
  for (std::size_t lead = 0; lead < 8; ++lead) {
    for (std::size_t length = kMaxLineOctets - 8; length <= kMaxLineOctets + 8; ++length) {
      for (const std::string& special : specials) {
        for (std::size_t at : {std::size_t{0}, length / 2, length - 1, length}) {
          std::string text(lead, ' ');
          std::string line(length, 'a');
          line.insert(at, special);
          text += line;
          EXPECT_EQ(Whole(text), ByteByByte(text)) << "lead " << lead << ", length " << length << ", at " << at;
        }
      }
    }
  }
}

// Random texts mostly of plain words with now and then a special byte, in
// random pieces, against the byte loop.
TEST(TextScan, RandomTextsInRandomPiecesAgreeWithTheByteLoop) {
  std::mt19937 random(42);
  const char rare[] = {'\r', '\n', '\0', '\x80', '\xc3', '\xa9', '\xe2', '\xff'};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const std::size_t size = random() % 3000;
    const unsigned oneIn = 1 + random() % 500;
    for (std::size_t i = 0; i < size; ++i)
      text += random() % oneIn == 0 ? rare[random() % sizeof rare] : static_cast<char>(' ' + random() % 95);
    TTextScan pieces;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t n = std::min<std::size_t>(text.size() - i, random() % 40);
      pieces.Feed(std::string_view(text).substr(i, n));
      i += n;
    }
    const Judgement fed{pieces.Ascii(), pieces.Utf8(), pieces.NeedsEncoding()};
    const Judgement expected = ByteByByte(text);
    EXPECT_EQ(fed, expected) << "round " << round;
    EXPECT_EQ(Whole(text), expected) << "round " << round;
  }
}

}  // namespace
