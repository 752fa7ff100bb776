// Lines read from a byte source in bounded pieces: the same cut as text held
// whole, whatever pieces the source gives, and a line too long refused after
// a bounded read, not at its end.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "message/LineReader.h"
#include "message/MessageFormatError.h"
#include "support/PieceReader.h"

namespace smtpqel {
namespace {

using testing_support::PieceReader;

std::vector<std::string> AllLines(TByteReader reader) {
  TLineReader lines(std::move(reader));
  std::vector<std::string> all;
  std::string_view line;
  while (lines.NextLine(line)) all.emplace_back(line);
  return all;
}

TEST(LineReader, LinesEndAtEveryKindOfBreakWhateverPiecesTheSourceGives) {
  const std::string text = "a\r\nb\rc\nd\r\r\ne\n\n\rf\r";
  const std::vector<std::string> expected{"a", "b", "c", "d", "", "e", "", "", "f"};
  for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, text.size()}) {
    EXPECT_EQ(AllLines(PieceReader(text, piece)), expected) << piece;
  }
}

TEST(LineReader, BlocksHoldWholeLinesAndTogetherGiveTheInputBackByteForByte) {
  // Lines of every length up to the limit, with a CR LF, a lone CR or a lone
  // LF after them, so that some break crosses every block end.
  std::string text;
  const char* const breaks[] = {"\r\n", "\r", "\n"};
  for (std::size_t i = 0; text.size() < 5 * TLineReader::kBlockOctets; ++i)
    text += std::string(i * 37 % 999, 'a' + static_cast<char>(i % 26)) + breaks[i % 3];
  text += "no break at the end";
  for (const std::size_t piece : {std::size_t{1000}, std::size_t{4096}, text.size()}) {
    TLineReader lines(PieceReader(text, piece));
    std::string joined;
    std::string_view block;
    while (lines.NextBlock(block)) {
      EXPECT_LE(block.size(), TLineReader::kBlockOctets + 1000);
      // A block ends after a break, never between the CR and the LF of one.
      if (joined.size() + block.size() < text.size()) {
        EXPECT_TRUE(block.back() == '\n' || block.back() == '\r') << joined.size();
        if (block.back() == '\r') {
          EXPECT_NE(text[joined.size() + block.size()], '\n') << joined.size();
        }
      }
      joined += block;
    }
    EXPECT_TRUE(joined == text) << joined.size() << " of " << text.size();
    EXPECT_TRUE(lines.AtEnd());
    EXPECT_EQ(lines.Consumed(), text.size());
  }
}

TEST(LineReader, ALineOverTheLimitIsRefusedByItsNumberAndOneAtTheLimitIsNot) {
  const std::string ok(998, 'x');
  for (const char* end : {"\n", "\r\n", "\r"}) {
    TLineReader lines(PieceReader("h\n\n" + ok + end + ok + "x" + end + "after\n", 100));
    std::string_view block;
    try {
      while (lines.NextBlock(block)) {
      }
      ADD_FAILURE() << "accepted a line of 999 octets";
    } catch (const EMessageFormatError& e) {
      EXPECT_EQ(e.Message(), "line 4 of the message is longer than 998 octets, which SMTP cannot carry unchanged");
    }
  }
  EXPECT_EQ(AllLines(PieceReader(ok + "\r\n" + ok, 7)), (std::vector<std::string>{ok, ok}));
}

// A source of one endless line: the refusal must come after about one block,
// from NextLine (the header block) and from NextBlock (the body) alike.
TEST(LineReader, AnEndlessLineIsRefusedAfterABoundedRead) {
  for (const bool header : {true, false}) {
    std::size_t given = 0;
    TLineReader lines([&given](char* buffer, std::size_t size) {
      std::memset(buffer, 'x', size);
      given += size;
      return size;
    });
    std::string_view piece;
    EXPECT_THROW(header ? lines.NextLine(piece) : lines.NextBlock(piece), EMessageFormatError);
    EXPECT_LE(given, 2 * TLineReader::kBlockOctets);
  }
}

}  // namespace
}  // namespace smtpqel
