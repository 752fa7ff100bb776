// The UTF-8 helpers every layer shares: the bytes written for a code point at
// each length boundary, and the judge of sequences refusing surrogates,
// overlong forms, code points past U+10FFFF, stray and cut-off bytes.
#include "encoders/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using smtpqel::AppendUtf8;
using smtpqel::IsSurrogate;
using smtpqel::IsValidUtf8;
using smtpqel::Utf8SequenceLength;

// Checks the writing and the judging of UTF-8 against fixed tables of bytes first, then by
// sweeping ranges of code points and byte sequences. Utf8Of starts from an empty string, so its
// result is the encoding of one code point alone. Those bytes go to Utf8SequenceLength, which
// looks at one offset, and in the table tests also to IsValidUtf8, which judges the whole text.
// The tests share no state and can run in any order.
std::string Utf8Of(char32_t cp) {
  std::string out;
  AppendUtf8(out, cp);
  return out;
}

TEST(Utf8, CodePointsAtEachLengthBoundary) {
  // The rows sit on both sides of each change of length (7F and 80, 7FF and 800, FFFF and 10000)
  // and of the surrogate gap (D7FF and E000).
  const struct {
    char32_t cp;
    // A std::string and not a char pointer, because the row for U+0000 holds one zero byte, which
    // a C string would take as its end.
    std::string bytes;
  } cases[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.cp));
    EXPECT_EQ(Utf8Of(c.cp), c.bytes);
    EXPECT_EQ(Utf8SequenceLength(c.bytes, 0), c.bytes.size());
    EXPECT_TRUE(IsValidUtf8(c.bytes));
  }
  std::string appended = "a";
  // 20AC is 0010 000010 101100 in bits, which gives 11100010, 10000010 and 10101100.
  AppendUtf8(appended, 0x20AC);
  EXPECT_EQ(appended, "a\xE2\x82\xAC");  // appends, keeps what was there
}

// DBFF and DC00 are the inner edge between the high and low halves, so a range that covers only
// one half fails here.
TEST(Utf8, SurrogatesAreTheRangeD800ToDfff) {
  EXPECT_FALSE(IsSurrogate(0xD7FF));
  EXPECT_TRUE(IsSurrogate(0xD800));
  EXPECT_TRUE(IsSurrogate(0xDBFF));
  EXPECT_TRUE(IsSurrogate(0xDC00));
  EXPECT_TRUE(IsSurrogate(0xDFFF));
  EXPECT_FALSE(IsSurrogate(0xE000));
}

TEST(Utf8, SequencesJudgedByRfc3629) {
  const struct {
    const char* name;
    std::string bytes;
    std::size_t length;  // of the sequence at the start; 0 when none is there
  } cases[] = {
      {"ASCII", "A", 1},
      {"ASCII before a lead byte", "A\xC3", 1},
      {"two bytes", "\xC3\xA9", 2},
      {"three bytes", "\xE2\x82\xAC", 3},
      {"four bytes", "\xF0\x9F\x98\x80", 4},
      {"a stray continuation byte", "\x80", 0},
      {"the last continuation byte alone", "\xBF", 0},
      {"overlong NUL", "\xC0\x80", 0},
      {"overlong U+007F", "\xC1\xBF", 0},
      {"overlong three bytes", "\xE0\x80\x80", 0},
      {"overlong U+07FF in three bytes", "\xE0\x9F\xBF", 0},
      {"overlong four bytes", "\xF0\x80\x80\x80", 0},
      {"overlong U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", 0},
      {"first surrogate", "\xED\xA0\x80", 0},
      {"last surrogate", "\xED\xBF\xBF", 0},
      {"a surrogate pair written as two characters", "\xED\xA0\xBD\xED\xB8\x80", 0},
      {"just past U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"lead byte F5", "\xF5\x80\x80\x80", 0},
      {"lead byte FF", "\xFF", 0},
      {"two-byte lead cut off", "\xC3", 0},
      {"three-byte lead cut off after one", "\xE2\x82", 0},
      {"four-byte lead cut off after two", "\xF0\x9F\x98", 0},
      {"a continuation replaced by ASCII", "\xE2\x41\xAC", 0},
      {"the last continuation replaced by a lead", "\xF0\x9F\x98\xC3", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8SequenceLength(c.bytes, 0), c.length);
    // Holds because no row is two whole characters in a row: "A\xC3" has length 1 but 2 bytes, so
    // the text is invalid. A row such as "AB" would be valid with length 1 and break this
    // comparison.
    EXPECT_EQ(IsValidUtf8(c.bytes), c.length == c.bytes.size());
  }
}

TEST(Utf8, LengthsAreReadAtTheOffsetGivenAndTextIsJudgedWhole) {
  // The characters start at offsets 0, 1, 3 and 6, and the text is 10 bytes long.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(Utf8SequenceLength(text, 0), 1u);
  EXPECT_EQ(Utf8SequenceLength(text, 1), 2u);
  EXPECT_EQ(Utf8SequenceLength(text, 2), 0u);  // inside a character
  EXPECT_EQ(Utf8SequenceLength(text, 3), 3u);
  EXPECT_EQ(Utf8SequenceLength(text, 6), 4u);
  EXPECT_TRUE(IsValidUtf8(text));
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_FALSE(IsValidUtf8(text.substr(0, text.size() - 1)));  // the last character cut
  EXPECT_FALSE(IsValidUtf8(text + "\x80"));
  EXPECT_FALSE(IsValidUtf8("caf\xE9"));  // Latin-1
}

// Every code point written and read back, and every two-byte sequence and the
// three-byte ones around each boundary judged against decoding them by hand.
TEST(Utf8, AgreesWithDecodingByHand) {
  for (char32_t cp = 0; cp <= smtpqel::kLastCodePoint; ++cp) {
    // Surrogates have no valid encoding, so there is nothing to read back for them.
    if (IsSurrogate(cp)) continue;
    const std::string bytes = Utf8Of(cp);
    const std::size_t expected = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    ASSERT_EQ(bytes.size(), expected) << std::hex << static_cast<unsigned>(cp);
    ASSERT_EQ(Utf8SequenceLength(bytes, 0), expected) << std::hex << static_cast<unsigned>(cp);
  }
  // Valid when the continuations are 10xxxxxx and the shortest form of the
  // code point they carry is the bytes themselves.
  const auto byHand = [](const std::string& bytes) {
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const std::size_t length = bytes.size();
    // The lead carries 5 bits in a two-byte sequence and 4 in a three-byte one. Four-byte leads
    // would need another mask, so call this with 2 or 3 bytes only.
    char32_t cp = b0 & (length == 2 ? 0x1F : 0x0F);
    for (std::size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(bytes[k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Encoding again is what finds overlong forms: E0 9F BF carries 7FF, which Utf8Of writes as DF
    // BF, so the bytes differ. The surrogate test comes first, so Utf8Of is not asked to write
    // one.
    return !IsSurrogate(cp) && Utf8Of(cp) == bytes;
  };
  // C0 and C1 are included although they can only carry code points below 80, which one byte
  // holds, so both sides must refuse them.
  for (unsigned lead = 0xC0; lead <= 0xDF; ++lead) {
    for (unsigned second = 0; second < 256; ++second) {
      const std::string bytes{static_cast<char>(lead), static_cast<char>(second)};
      ASSERT_EQ(Utf8SequenceLength(bytes, 0) == 2, byHand(bytes)) << std::hex << lead << " " << second;
    }
  }
  for (unsigned lead = 0xE0; lead <= 0xEF; ++lead) {
    for (unsigned second = 0; second < 256; ++second) {
      // The values on both sides of the continuation range 80 to BF, and the two ends of a byte.
      for (unsigned third : {0x00u, 0x7Fu, 0x80u, 0xBFu, 0xC0u, 0xFFu}) {
        const std::string bytes{static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third)};
        ASSERT_EQ(Utf8SequenceLength(bytes, 0) == 3, byHand(bytes))
            << std::hex << lead << " " << second << " " << third;
      }
    }
  }
}

}  // namespace
