// TQuotedPrintable: the documented edge cases, RFC 2045's line rules,
// agreement with the byte-at-a-time method, block-size sweep, long
// paragraphs, cancel, appending.
#include "encoders/QuotedPrintable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EncoderOracles.h"
#include "EncoderTestSupport.h"

// The portable build of these tests names its suite differently.
#ifndef QP_SUITE
#define QP_SUITE QuotedPrintable
#endif

namespace {

using encoder_test::EncodeBytes;
using smtpqel::TMemoryStream;
using smtpqel::TQuotedPrintable;
using smtpqel::TStringList;
using Lines = std::vector<std::string>;

// Cycles through 26 letters starting at from, so a line cut at the wrong place shows as a wrong
// letter: index 75 is 75 mod 26 = 23, an x. With the default start nothing needs quoting, so n is
// also the encoded length.
std::string Letters(std::size_t n, char from = 'a') {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(from + i % 26);
  return s;
}

// Writes the high half of the byte first, in capital hex digits, at 3 characters a copy: 25 copies
// fill the 75 places ahead of a soft break. The byte is unsigned because a negative char shifted
// by 4 would index before the start of hex.
std::string Quoted(std::size_t n, unsigned char byte) {
  std::string s;
  static const char* hex = "0123456789ABCDEF";
  for (std::size_t i = 0; i < n; ++i) {
    s += '=';
    s += hex[byte >> 4];
    s += hex[byte & 15];
  }
  return s;
}

struct Vector {
  const char* name;
  std::string input;
  Lines expected;
};

TEST(QP_SUITE, Vectors) {
  const std::string l80 = Letters(80);
  std::string blanks80 = Letters(80);
  blanks80[10] = ' ';
  blanks80[50] = ' ';
  // Two rules decide these rows. A line holds 75 characters plus the = of a soft break, and a
  // quoted byte moves whole: 74 letters and =E9 would need 77, so =E9 starts the next line. A lone
  // CR or LF is a break unless it is the last byte of the source, where it is data, while CR LF
  // counts as one break even at the end.
  const Vector vectors[] = {
      {"80 letters: 75 and =, then 5", l80, {l80.substr(0, 75) + "=", l80.substr(75)}},
      {"75 letters: one line", Letters(75), {Letters(75)}},
      {"a full line before a break needs no soft break", Letters(75) + "\r\nb", {Letters(75), "b"}},
      {"76 letters: 75 and =, then 1", Letters(76), {Letters(75) + "=", Letters(76).substr(75)}},
      {"blanks inside a line stay literal, also before a soft break", blanks80,
       {blanks80.substr(0, 75) + "=", blanks80.substr(75)}},
      {"a quoted byte is never cut by a soft break", Letters(74) + "\xe9",
       {Letters(74) + "=", "=E9"}},
      {"a CR LF b: two lines", "a\r\nb", {"a", "b"}},
      {"a CR LF CR LF b: three lines", "a\r\n\r\nb", {"a", "", "b"}},
      {"a LF LF b: three lines (the classic encoder lost the empty one)", "a\n\nb", {"a", "", "b"}},
      {"a CR CR LF b: three lines", "a\r\r\nb", {"a", "", "b"}},
      {"a CR CR b: three lines", "a\r\rb", {"a", "", "b"}},
      {"a LF CR b: three lines", "a\n\rb", {"a", "", "b"}},
      {"a lone CR is a break", "a\rb", {"a", "b"}},
      {"a lone LF is a break", "a\nb", {"a", "b"}},
      {"ending in CR LF: no trailing empty line", "a\r\n", {"a"}},
      {"ending in LF: the last byte is data", "a\n", {"a=0A"}},
      {"ending in CR: the last byte is data", "a\r", {"a=0D"}},
      {"ending in LF LF: a break, then the last byte as data", "a\n\n", {"a", "=0A"}},
      {"ending in CR LF CR LF", "a\r\n\r\n", {"a", ""}},
      {"a lone LF as the whole source", "\n", {"=0A"}},
      {"CR LF as the whole source", "\r\n", {""}},
      {"233 as =E9", "\xe9", {"=E9"}},
      {"= as =3D", "=", {"=3D"}},
      {"127 as =7F", "\x7f", {"=7F"}},
      {"blank and tilde inside a line unchanged", " ~!<>", {" ~!<>"}},
      {"a blank or tab ending a paragraph is quoted", "a \r\nb\t\r\nc  ", {"a=20", "b=09", "c =20"}},
      {"a tab alone is quoted", "\t", {"=09"}},
      {"a quoted final blank that no longer fits moves on", Letters(74) + " ", {Letters(74) + "=", "=20"}},
      {"zero byte as =00, the text goes on (a zero byte is data)", std::string("a\0b\r\nc", 6), {"a=00b", "c"}},
      {"zero bytes only", std::string(3, '\0'), {"=00=00=00"}},
      {"100 bytes of 128 and above: 25 per line", std::string(100, '\x80'),
       {Quoted(25, 0x80) + "=", Quoted(25, 0x80) + "=", Quoted(25, 0x80) + "=", Quoted(25, 0x80)}},
      {"an empty source: one empty line", "", {""}},
  };
  for (const Vector& v : vectors) {
    EXPECT_EQ(EncodeBytes<TQuotedPrintable>(v.input), v.expected) << v.name;
    // The oracle must meet the same hand-written lines, because later tests take its output as the
    // expected result for random texts.
    EXPECT_EQ(oracle::QuotedPrintable(v.input).lines, v.expected) << "oracle: " << v.name;
  }
}

TEST(QP_SUITE, CrLfFileEncodesAsThePartSays) {
  // Without bare breaks, the CR/LF rule changes nothing: CR LF pairs are single breaks.
  std::string text = "first line\r\n\r\nthird " + Letters(90) + "\r\n" + Letters(10) + " =\xe9\t\r\n";
  // The word "third" and its blank take 6 of the 75 places, so 69 letters fit before the = and 21
  // follow. In the last paragraph the blank has data after it and stays, while the tab right
  // before the break becomes =09.
  EXPECT_EQ(EncodeBytes<TQuotedPrintable>(text),
            (Lines{"first line", "", "third " + Letters(69) + "=", Letters(90).substr(69), Letters(10) + " =3D=E9=09"}));
}

// The classic encoder refused a paragraph over 24,575 bytes; there is no
// limit now, and a long paragraph is still cut into lines of at most 76.
TEST(QP_SUITE, LongParagraphsHaveNoLimit) {
  for (std::string text : {std::string(24576, 'x'), std::string(100000, ' ') + "\r\nmore", std::string(30000, '\xff')}) {
    Lines lines = EncodeBytes<TQuotedPrintable>(text);
    for (const std::string& line : lines) ASSERT_LE(line.size(), TQuotedPrintable::kMaxLineLength);
    EXPECT_EQ(lines, oracle::QuotedPrintable(text).lines);
    // A line carries at most 75 source bytes, so the count must exceed size / 76: 24,576 letters
    // give 328 lines against a bound of 323.
    EXPECT_GT(lines.size(), text.size() / 76);
  }
}

// Lines already in the list stay in front, whereas TUUCode drops what its list held before.
TEST(QP_SUITE, AppendsToDest) {
  TMemoryStream source("new\r\nlines");
  TStringList dest{"already", "here"};
  TQuotedPrintable encoder(source, dest);
  encoder.Encode();
  EXPECT_EQ(encoder_test::Lines(dest), (Lines{"already", "here", "new", "lines"}));
}

TEST(QP_SUITE, CanceledBeforehandStopsAfterTheFirstParagraph) {
  TMemoryStream source("one\r\ntwo\r\nthree");
  TStringList dest;
  TQuotedPrintable encoder(source, dest);
  // Encode does not reset a flag set before the call, and acts on it after a complete paragraph,
  // so "one" is still written.
  encoder.Canceled = true;
  encoder.Encode();
  EXPECT_EQ(encoder_test::Lines(dest), Lines{"one"});
  EXPECT_TRUE(encoder.Canceled);
}

TEST(QP_SUITE, CancelFromProcessMessagesFinishesTheParagraph) {
  // Paragraphs of 9 bytes and their breaks; blocks of 4 bytes. The cancel in
  // the first block's pass stops after the first paragraph; the lines stay.
  TMemoryStream source("aaaaaaaaa\r\nbbbbbbbbb\r\nccccccccc");
  TStringList dest;
  TQuotedPrintable encoder(source, dest);
  // The first paragraph and its CR LF are 11 bytes, so they end inside the third block. That block
  // also brings in the first b, which must not reach the list.
  encoder.BlockSize = 4;
  int passes = 0;
  encoder.ProcessMessages = [&] {
    if (++passes == 1) encoder.Canceled = true;
  };
  encoder.Encode();
  EXPECT_EQ(encoder_test::Lines(dest), Lines{"aaaaaaaaa"});
  EXPECT_EQ(passes, 3);  // the blocks of the first paragraph and its CR LF
}

TEST(QP_SUITE, OnePassPerBlock) {
  encoder_test::CountingStream source(std::string(1000, 'a'));
  TStringList dest;
  TQuotedPrintable encoder(source, dest);
  // 1,000 bytes in blocks of 100 take exactly 10 reads: the end is noticed without one more read
  // that returns nothing. TUUCode does make that extra read, so the two encoders' counts differ.
  encoder.BlockSize = 100;
  int passes = 0;
  encoder.ProcessMessages = [&] { ++passes; };
  encoder.Encode();
  EXPECT_EQ(source.reads, 10);
  EXPECT_EQ(passes, 10);
}

TEST(QP_SUITE, SourceError) {
  encoder_test::FailingStream source("one\r\ntwo\r\nthree\r\n", 7);
  TStringList dest;
  TQuotedPrintable encoder(source, dest);
  encoder.BlockSize = 4;
  EXPECT_THROW(encoder.Encode(), smtpqel::EStreamError);
  // The limit of 7 falls inside "two", which spans bytes 5 to 7. The finished paragraph is kept
  // and the started one leaves no partial line.
  EXPECT_EQ(encoder_test::Lines(dest), Lines{"one"});
}

TEST(QP_SUITE, SourcePositionedPastItsStart) {
  std::string text = "skip\r\nthis\nand " + Letters(70) + "\r";
  TMemoryStream source(text);
  source.SetPosition(6);
  TStringList dest;
  TQuotedPrintable encoder(source, dest);
  encoder.Encode();
  EXPECT_EQ(encoder_test::Lines(dest), oracle::QuotedPrintable(text, 6).lines);
  // The blank, "and" and 70 letters make 74 characters. The closing CR is the last byte and
  // therefore data, and =0D would bring the line to 77, so it goes behind a soft break.
  EXPECT_EQ(encoder_test::Lines(dest), (Lines{"this", "and " + Letters(70) + "=", "=0D"}));
}

// Random text full of the cases that matter, against the byte-at-a-time method.
TEST(QP_SUITE, AgreesWithTheByteAtATimeMethod) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    std::string text = oracle::RandomQPText(300 + seed * 97, seed);
    oracle::QPResult expected = oracle::QuotedPrintable(text);
    Lines lines = EncodeBytes<TQuotedPrintable>(text);
    ASSERT_EQ(lines, expected.lines) << "seed " << seed;
    for (const std::string& line : lines) ASSERT_LE(line.size(), TQuotedPrintable::kMaxLineLength);
  }
  // Every prefix of a text dense with breaks: the last byte falls on every kind of byte.
  std::string dense = "a\r\n\r\n\n\r\r\n b\rc\n\n\x01=\xe9\t \r\r\r\n";
  dense += Letters(64) + "\r\n" + Letters(65) + "\n" + Letters(66) + "\r";
  // Size 0 must give one empty line. A cut between a CR and its LF makes the CR data, as "a\r"
  // gives a=0D but "a\r\n" gives a, so neighboring sizes can differ in more than an added
  // character.
  for (std::size_t size = 0; size <= dense.size(); ++size) {
    std::string text = dense.substr(0, size);
    ASSERT_EQ(EncodeBytes<TQuotedPrintable>(text), oracle::QuotedPrintable(text).lines) << "size " << size;
  }
}

// Breaks, the last byte and the paragraph limit falling across block ends.
TEST(QP_SUITE, BlockSizeSweep) {
  std::vector<std::string> texts = {
      oracle::RandomQPText(700, 101),
      oracle::RandomQPText(1500, 102),
      "x\r\n\r\n\r\r\n\n\r\n",
      std::string(300, '\r') + std::string(300, '\n'),
      std::string(24575, 'p') + " \r\n" + std::string(100, 'q') + "\t",
  };
  for (const std::string& text : texts) {
    Lines expected = oracle::QuotedPrintable(text).lines;
    // Blocks of 1 byte part a CR from its LF and a blank from the byte that decides whether it is
    // quoted, so this state has to carry over between blocks.
    for (std::size_t block = 1; block <= 200; ++block)
      ASSERT_EQ(EncodeBytes<TQuotedPrintable>(text, block), expected) << "block " << block << " size " << text.size();
    for (std::size_t block : {1000u, 4096u, 65536u, 1u << 20})
      ASSERT_EQ(EncodeBytes<TQuotedPrintable>(text, block), expected) << "block " << block;
  }
}

TEST(QP_SUITE, LargeText) {
  std::string text = oracle::RandomQPText(3 << 20, 7);
  Lines lines = EncodeBytes<TQuotedPrintable>(text);
  EXPECT_EQ(lines, oracle::QuotedPrintable(text).lines);
}

}  // namespace
