// The reply reader on its own: every way a reply can arrive, be split, end,
// fail or overflow, and the bytes it leaves for what follows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smtp/ReplyReader.h"

namespace smtpqel {
namespace {

using TState = TReplyReader::TState;

// One row of the table below. The state, the lines and the deciding line are compared after the
// last piece has been fed, while rest gathers the untaken bytes of each piece on the way, so a row
// fixes both the outcome and what is left over for the caller.
struct ReplyCase {
  const char* name;
  std::vector<std::string> pieces;   // fed one after the other
  TState state;
  std::vector<std::string> lines;    // Lines() at the end
  std::string deciding;              // DecidingLine()
  std::string rest;                  // bytes not taken
};

// gtest builds the test's full name from this, so a name must be unique in the table and hold only
// letters, digits and underscores; a blank or a dash would stop the run.
std::string NameOf(const testing::TestParamInfo<ReplyCase>& info) { return info.param.name; }

class ReplyReaderCases : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyReaderCases, EndsInTheExpectedState) {
  const ReplyCase& c = GetParam();
  TReplyReader reader;
  std::string rest;
  // The loop does not stop when the reply has ended: a finished reader has to take 0 bytes of a
  // later piece. In NothingTakenAfterTheEnd the second piece, "250 more\r\n", therefore lands in
  // rest whole.
  for (const std::string& piece : c.pieces) {
    const std::size_t used = reader.Feed(piece);
    // A count beyond the piece would make substr below throw, so the test ends here first.
    ASSERT_LE(used, piece.size());
    // An open reply has to swallow all it is given, even half a line or a CR whose meaning is not
    // settled yet. Bytes may stay behind only once the reader has come to an end, good or bad.
    if (used < piece.size()) {
      EXPECT_TRUE(reader.Finished()) << "bytes were left while the reply was still open";
    }
    rest += piece.substr(used);
  }
  EXPECT_EQ(reader.State(), c.state);
  EXPECT_EQ(reader.Lines(), c.lines);
  EXPECT_EQ(reader.DecidingLine(), c.deciding);
  EXPECT_EQ(rest, c.rest);
}

// A CR alone is known to end a line only when the byte after it is not LF: "250 ok\r" stays
// Incomplete without a line, while "250 ok\rX" is Complete and leaves X. The deciding line is
// empty while the reply is open, and afterwards is the last line taken: of "250-a", "550-b", "250
// c" it is "550-b", and "250 c" is left. EmptyLine ends with an empty deciding line too, so only
// State() tells it from an open reply.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyReaderCases,
    testing::Values(
        ReplyCase{"SingleLine", {"250 ok\r\n"}, TState::Complete, {"250 ok"}, "250 ok", ""},
        ReplyCase{"MultiLine", {"250-first\r\n250-second\r\n250 last\r\n"}, TState::Complete,
                  {"250-first", "250-second", "250 last"}, "250 last", ""},
        ReplyCase{"MultiLineIsOpenUntilItsLastLine", {"250-first\r\n250-second\r\n"}, TState::Incomplete,
                  {"250-first", "250-second"}, "", ""},
        ReplyCase{"OneByteAtATime", {"2", "5", "0", " ", "o", "k", "\r", "\n"}, TState::Complete, {"250 ok"},
                  "250 ok", ""},
        ReplyCase{"CrLfSplitAcrossReads", {"250-a\r", "\n250 b\r", "\n"}, TState::Complete, {"250-a", "250 b"},
                  "250 b", ""},
        ReplyCase{"PiecesThatSplitLines", {"250-fir", "st\r\n25", "0 la", "st\r\n"}, TState::Complete,
                  {"250-first", "250 last"}, "250 last", ""},
        ReplyCase{"BareLineFeeds", {"250-a\n250 b\n"}, TState::Complete, {"250-a", "250 b"}, "250 b", ""},
        ReplyCase{"LoneCarriageReturns", {"250-a\r250 b\r\n"}, TState::Complete, {"250-a", "250 b"}, "250 b", ""},
        ReplyCase{"FinalLoneCrWaitsForTheNextByte", {"250 ok\r"}, TState::Incomplete, {}, "", ""},
        ReplyCase{"BareCode", {"250\r\n"}, TState::Complete, {"250"}, "250", ""},
        ReplyCase{"CodeAndOneBlank", {"354 \r\n"}, TState::Complete, {"354 "}, "354 ", ""},
        ReplyCase{"CodeAndDashContinues", {"250-\r\n250\r\n"}, TState::Complete, {"250-", "250"}, "250", ""},
        ReplyCase{"DataInvitation", {"354 go ahead\r\n"}, TState::Complete, {"354 go ahead"}, "354 go ahead", ""},
        // Judging a code is the caller's: every code makes a whole reply.
        ReplyCase{"AuthChallenge", {"334 VXNlcm5hbWU6\r\n"}, TState::Complete, {"334 VXNlcm5hbWU6"},
                  "334 VXNlcm5hbWU6", ""},
        ReplyCase{"PermanentFailure", {"550 No such user\r\n"}, TState::Complete, {"550 No such user"},
                  "550 No such user", ""},
        ReplyCase{"TransientFailure", {"451 try later\r\n"}, TState::Complete, {"451 try later"}, "451 try later",
                  ""},
        // A refusal in several lines is read to its last line, so the next
        // reply starts where it should, however the bytes were split.
        ReplyCase{"MultiLineRefusalIsReadWhole", {"550-5.1.1 no such\r\n", "550 5.1.1 user\r\n250 next\r\n"},
                  TState::Complete, {"550-5.1.1 no such", "550 5.1.1 user"}, "550 5.1.1 user", "250 next\r\n"},
        ReplyCase{"MixedCodesAreAProtocolError", {"250-ok\r\n550-no\r\n", "550 never read\r\n"},
                  TState::MixedCodes, {"250-ok", "550-no"}, "550-no", "550 never read\r\n"},
        ReplyCase{"MixedCodesWithAnAcceptedLastLine", {"250-a\r\n550-b\r\n250 c\r\n"}, TState::MixedCodes,
                  {"250-a", "550-b"}, "550-b", "250 c\r\n"},
        ReplyCase{"SameClassOtherCode", {"250-a\r\n251 b\r\n"}, TState::MixedCodes, {"250-a", "251 b"}, "251 b", ""},
        ReplyCase{"NoDigits", {"hello\r\n"}, TState::Malformed, {"hello"}, "hello", ""},
        ReplyCase{"TwoDigits", {"25 ok\r\n"}, TState::Malformed, {"25 ok"}, "25 ok", ""},
        ReplyCase{"EmptyLine", {"\r\n"}, TState::Malformed, {""}, "", ""},
        ReplyCase{"GarbageAfterGoodLine", {"250-a\r\n?? x\r\n"}, TState::Malformed, {"250-a", "?? x"}, "?? x", ""},
        ReplyCase{"BytesAfterTheReplyAreLeft", {"250 ok\r\n221 extra\r\n"}, TState::Complete, {"250 ok"}, "250 ok",
                  "221 extra\r\n"},
        ReplyCase{"LoneCrEndingTheReplyLeavesTheNextByte", {"250 ok\rX"}, TState::Complete, {"250 ok"}, "250 ok",
                  "X"},
        ReplyCase{"NothingTakenAfterTheEnd", {"250 ok\r\n", "250 more\r\n"}, TState::Complete, {"250 ok"},
                  "250 ok", "250 more\r\n"}),
    NameOf);

// Code() gives a number only for a Complete reply. In an open or a broken one it is 0, so the code
// of a first line cannot pass for the verdict.
TEST(ReplyReader, TheCodeIsTheWholeRepliesOnly) {
  TReplyReader reader;
  reader.Feed("550-5.7.1 first\r\n");
  EXPECT_EQ(reader.Code(), 0) << "no code before the last line";
  reader.Feed("550 5.7.1 second\r\n");
  EXPECT_EQ(reader.Code(), 550);
  // A finished reader takes nothing more, so without Reset the bytes of the next reply would be
  // left and the code would stay 550.
  reader.Reset();
  reader.Feed("354\r\n");
  EXPECT_EQ(reader.Code(), 354);
  reader.Reset();
  reader.Feed("250-a\r\n550 b\r\n");
  EXPECT_EQ(reader.State(), TState::MixedCodes);
  EXPECT_EQ(reader.Code(), 0);
}

TEST(ReplyReader, TakesAReplyOfExactlyTheLimit) {
  // A multi-line reply of exactly kMaxReplyBytes bytes, line breaks included.
  const std::string line = "250-" + std::string(1020, 'x') + "\r\n";  // 1026 bytes
  // Lines of 1026 bytes are added while at least 8 bytes stay free behind them, enough for the
  // last line's code, blank and line break with two letters to spare.
  std::string reply;
  while (reply.size() + line.size() + 8 <= TReplyReader::kMaxReplyBytes) reply += line;
  // The 6 bytes taken off are "250 " and the CR LF. With 500 bytes still free the filler is 494
  // letters, and the line fills the rest exactly.
  const std::string last = "250 " + std::string(TReplyReader::kMaxReplyBytes - reply.size() - 6, 'y') + "\r\n";
  reply += last;
  ASSERT_EQ(reply.size(), TReplyReader::kMaxReplyBytes);
  TReplyReader reader;
  EXPECT_EQ(reader.Feed(reply), reply.size());
  EXPECT_EQ(reader.State(), TState::Complete);
  EXPECT_EQ(reader.Lines().size(), reply.size() / line.size() + 1);
}

// Neither input can end in another way first: the lines all carry the continuation dash, and the
// run of x never reaches a line end. That the run gives TooLong and not Malformed shows that a
// line is judged only once it is whole.
TEST(ReplyReader, RefusesOneByteMoreThanTheLimitWithOrWithoutLineBreaks) {
  const std::string lines = [] {
    std::string s;
    while (s.size() < TReplyReader::kMaxReplyBytes + 100) s += "250-more of the same\r\n";
    return s;
  }();
  const std::string noBreak(TReplyReader::kMaxReplyBytes + 1, 'x');
  for (const std::string& input : {lines, noBreak}) {
    TReplyReader reader;
    // Fed in 1000-byte pieces, as recv might deliver them.
    std::size_t total = 0;
    // Leaving the loop at Finished() keeps total at what was taken up to the limit; substr cuts
    // the last piece short by itself.
    for (std::size_t i = 0; i < input.size() && !reader.Finished(); i += 1000) {
      total += reader.Feed(std::string_view(input).substr(i, 1000));
    }
    EXPECT_EQ(reader.State(), TState::TooLong);
    // The byte that breaks the limit is counted as taken, hence the 1.
    EXPECT_EQ(total, TReplyReader::kMaxReplyBytes + 1) << "the reader stops as soon as the limit is passed";
  }
}

// The text keeps the separator: "550 No such user" gives " No such user". A line of three
// characters has no fourth, and then the whole line, "554", is the text. Of several lines the last
// one counts.
TEST(ReplyReader, RejectionTextIsTheLineFromItsFourthCharacter) {
  const struct {
    const char* reply;
    const char* text;
  } cases[] = {{"550 No such user\r\n", " No such user"}, {"550-x\r\n550 y\r\n", " y"}, {"554\r\n", "554"},
               {"421 \r\n", " "}};
  for (const auto& c : cases) {
    TReplyReader reader;
    reader.Feed(c.reply);
    ASSERT_EQ(reader.State(), TState::Complete) << c.reply;
    EXPECT_EQ(reader.RejectionText(), c.text) << c.reply;
  }
}

TEST(ReplyReader, ResetStartsAFreshReply) {
  TReplyReader reader;
  // This leaves the reader with one whole line and a second one whose CR still waits for the next
  // byte, so Reset has lines, a partial line and a pending CR to drop.
  reader.Feed("250-a\r\n250 b\r");
  reader.Reset();
  EXPECT_EQ(reader.State(), TState::Incomplete);
  EXPECT_TRUE(reader.Lines().empty());
  // The pending CR of the old reply must not turn this LF into a line end.
  reader.Feed("\n");
  EXPECT_EQ(reader.State(), TState::Malformed);
  reader.Reset();
  reader.Feed("220 hi\r\n");
  EXPECT_EQ(reader.State(), TState::Complete);
  EXPECT_EQ(reader.Lines(), std::vector<std::string>{"220 hi"});
}

TEST(ReplyReader, EverySplitOfAMultiLineReplyGivesTheSameResult) {
  const std::string replies[] = {"220-mail.example ESMTP\r\n220-more\r\n220 ready\r\n",
                                 "250-a\r\n550-b\r\n250 c\r\n", "250-a\n250 b\r\n"};
  for (const std::string& reply : replies) {
    TReplyReader whole;
    whole.Feed(reply);
    // The two cuts may coincide or lie at either end, so empty pieces and splits into one or two
    // parts are covered as well. The third reply has 13 bytes, which makes 14 * 15 / 2 = 105
    // splits.
    for (std::size_t cut1 = 0; cut1 <= reply.size(); ++cut1) {
      for (std::size_t cut2 = cut1; cut2 <= reply.size(); ++cut2) {
        TReplyReader reader;
        std::size_t used = reader.Feed(reply.substr(0, cut1));
        // The mixed reply ends at its second line, so the later pieces may find the reader
        // finished, just as the reader fed in one go left "250 c" behind.
        if (!reader.Finished()) used += reader.Feed(reply.substr(cut1, cut2 - cut1));
        if (!reader.Finished()) used += reader.Feed(reply.substr(cut2));
        ASSERT_EQ(reader.State(), whole.State()) << reply << " cut at " << cut1 << "," << cut2;
        ASSERT_EQ(reader.Lines(), whole.Lines()) << reply << " cut at " << cut1 << "," << cut2;
      }
    }
  }
}

}  // namespace
}  // namespace smtpqel
