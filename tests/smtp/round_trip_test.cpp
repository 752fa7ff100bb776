// The fewest round trips a server's extensions allow: the envelope in one
// write (PIPELINING), the size declared and checked first (SIZE), the message
// as one BDAT chunk (CHUNKING) and QUIT with the message's end; the peer
// counts the times the client had to wait for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

using Lines = std::vector<std::string>;

// The command lines the peer read, without their "C: ".
Lines Commands(const FakeSmtpPeer& peer) {
  Lines lines = ClientLines(peer);
  for (std::string& line : lines) line.erase(0, 3);
  return lines;
}

// "{size}" in an expected line stands for the size of the message as sent.
Lines Sized(Lines lines, std::size_t size) {
  for (std::string& line : lines) {
    const std::size_t at = line.find("{size}");
    if (at != std::string::npos) line.replace(at, 6, std::to_string(size));
  }
  return lines;
}

struct OfferCase {
  const char* name;
  const char* ehlo;        // the EHLO reply
  bool spare;              // SpareRoundTrips
  Lines clientLines;       // every line the peer read, "." for the end of DATA
  Lines waitingLines;      // the lines that came in a write with the one before
  int turns;               // times the client waited for the peer
  bool chunked;            // the message came as BDAT (so without dot-stuffing)
};

class ServerOffers : public SessionTest, public testing::WithParamInterface<OfferCase> {};

TEST_P(ServerOffers, TakeTheFewestRoundTripsAndDeliverTheMessageIntact) {
  const OfferCase& c = GetParam();
  peer.On("EHLO", Reply(c.ehlo));
  smtp.SetRecipient("a@x;b@y;c@z");
  smtp.Body().Add(".a line that DATA must stuff");
  smtp.Body().Add("the end");
  smtp.SetPipelining(true);
  smtp.SetSpareRoundTrips(c.spare);
  // No recipient is refused here; allowing it lets a chunk join the envelope.
  smtp.SetAllowRefusedRecipients(true);
  const std::string composed = smtp.ComposeMessage();
  EXPECT_EQ(Run(), Outcome{});
  EXPECT_EQ(peer.Problems(), Lines{});
  EXPECT_EQ(Commands(peer), Sized(c.clientLines, composed.size()));
  EXPECT_EQ(peer.WaitingLines(), Sized(c.waitingLines, composed.size()));
  EXPECT_EQ(peer.Turns(), c.turns);
  EXPECT_EQ(peer.Message(), composed);
  const bool stuffed = peer.RawData().find("\r\n..a line") != std::string::npos;
  EXPECT_EQ(stuffed, !c.chunked) << peer.RawData();
  // The log reads as lock step would: each command, then its reply.
  const Lines log = LinesOf(smtp.Log());
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(Lines(log.end() - 2, log.end()), (Lines{"QUIT", "221 bye"}));
}

const char* const kMail = "MAIL FROM:<ann@site>";
const char* const kSizedMail = "MAIL FROM:<ann@site> SIZE={size}";
const Lines kRecipients{"RCPT TO:<a@x>", "RCPT TO:<b@y>", "RCPT TO:<c@z>"};
Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

INSTANTIATE_TEST_SUITE_P(
    RoundTrips, ServerOffers,
    testing::Values(
        // EHLO; the envelope with DATA; the message with QUIT.
        OfferCase{"Pipelining", "250-fake.peer\n250 PIPELINING", true,
                  Join({{"EHLO site", kMail}, kRecipients, {"DATA", ".", "QUIT"}}),
                  Join({kRecipients, {"DATA", "QUIT"}}), 3, false},
        OfferCase{"PipeliningAndSize", "250-fake.peer\n250-PIPELINING\n250 SIZE 100000", true,
                  Join({{"EHLO site", kSizedMail}, kRecipients, {"DATA", ".", "QUIT"}}),
                  Join({kRecipients, {"DATA", "QUIT"}}), 3, false},
        // EHLO; then the whole transaction in one write.
        OfferCase{"PipeliningChunkingAndSize", "250-fake.peer\n250-PIPELINING\n250-CHUNKING\n250 SIZE 100000", true,
                  Join({{"EHLO site", kSizedMail}, kRecipients, {"BDAT {size} LAST", "QUIT"}}),
                  Join({kRecipients, {"BDAT {size} LAST", "QUIT"}}), 2, true},
        // Lock step: every command waits, but the chunk needs no dot-stuffing.
        OfferCase{"ChunkingWithoutPipelining", "250-fake.peer\n250 CHUNKING", true,
                  Join({{"EHLO site", kMail}, kRecipients, {"BDAT {size} LAST", "QUIT"}}), {}, 7, true},
        // Without SpareRoundTrips the offers beyond PIPELINING go unused.
        OfferCase{"NotSparing", "250-fake.peer\n250-PIPELINING\n250-CHUNKING\n250 SIZE 100000", false,
                  Join({{"EHLO site", kMail}, kRecipients, {"DATA", ".", "QUIT"}}), Join({kRecipients, {"DATA"}}), 4,
                  false}),
    [](const testing::TestParamInfo<OfferCase>& info) { return std::string(info.param.name); });

// The settings of the command line: a server that does not know EHLO still
// gets the message, over HELO in lock step.
TEST_F(SessionTest, ASparingSessionGreetsWithHeloAfterARefusedEhlo) {
  peer.On("EHLO", Reply("502 5.5.1 command not implemented"));
  smtp.Body().Add("over HELO");
  smtp.SetPipelining(true);
  smtp.SetSpareRoundTrips(true);
  EXPECT_EQ(Run(), Outcome{});
  EXPECT_EQ(Commands(peer), (Lines{"EHLO site", "HELO site", kMail, "RCPT TO:<b@y>", "DATA", ".", "QUIT"}));
  EXPECT_EQ(peer.WaitingLines(), Lines{});
  EXPECT_NE(peer.Message().find("over HELO"), std::string::npos);
}

TEST_F(SessionTest, AMessageOverTheServersLimitFailsBeforeTheEnvelopeNamingBothSizes) {
  peer.On("EHLO", Reply("250-fake.peer\n250-PIPELINING\n250 SIZE 300"));
  for (int i = 0; i < 20; ++i) smtp.Body().Add("a line of the body that makes the message long enough");
  smtp.SetPipelining(true);
  smtp.SetSpareRoundTrips(true);
  const std::size_t size = smtp.ComposeMessage().size();
  ASSERT_GT(size, 300u);
  EXPECT_EQ(Run(), (Outcome{"EMailError", "the message is " + std::to_string(size) +
                                              " bytes, more than the server's limit of 300 bytes; nothing was sent"}));
  EXPECT_EQ(Commands(peer), (Lines{"EHLO site", "QUIT"}));
}

// A chunk in the envelope's write is the message whatever the recipients'
// replies: it goes there only when a refused recipient was allowed for.
struct RefusalCase {
  const char* name;
  bool allowRefused;
  Outcome outcome;
  const char* messageCommand;  // the command that carried the message
  bool delivered;
  int quits;  // a session inside DATA ends without QUIT
};

class ChunkWithARefusedRecipient : public SessionTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(ChunkWithARefusedRecipient, NeverMakesAPartialDeliveryThatWasNotAllowed) {
  const RefusalCase& c = GetParam();
  peer.On("EHLO", Reply("250-fake.peer\n250-PIPELINING\n250 CHUNKING"));
  peer.On("RCPT", Reply("550 5.1.1 no such user"), 2);
  smtp.SetRecipient("a@x;b@y;c@z");
  smtp.Body().Add("only for those accepted");
  smtp.SetPipelining(true);
  smtp.SetSpareRoundTrips(true);
  smtp.SetAllowRefusedRecipients(c.allowRefused);
  EXPECT_EQ(Run(), c.outcome);
  const Lines lines = Commands(peer);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.rfind(c.messageCommand, 0) == 0; }))
      << testing::PrintToString(lines);
  EXPECT_EQ(peer.Message().find("only for those accepted") != std::string::npos, c.delivered) << peer.Message();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "QUIT"), c.quits);
  EXPECT_EQ(LinesOf(smtp.RefusedRecipients()), c.allowRefused ? Lines{"b@y: 550 5.1.1 no such user"} : Lines{});
}

INSTANTIATE_TEST_SUITE_P(
    RoundTrips, ChunkWithARefusedRecipient,
    testing::Values(RefusalCase{"Allowed", true, {}, "BDAT", true, 1},
                    RefusalCase{"NotAllowed", false, {"EMailError", " 5.1.1 no such user"}, "DATA", false, 0}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(SessionTest, ARefusedChunkIsAFailureAndQuitIsSaidOnce) {
  peer.On("EHLO", Reply("250-fake.peer\n250-PIPELINING\n250 CHUNKING"));
  peer.On("BDAT", Reply("552 5.3.4 message too big"));
  smtp.Body().Add("refused");
  smtp.SetPipelining(true);
  smtp.SetSpareRoundTrips(true);
  EXPECT_EQ(Run(), (Outcome{"EMailError", " 5.3.4 message too big"}));
  const Lines lines = Commands(peer);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "QUIT"), 1) << testing::PrintToString(lines);
  EXPECT_FALSE(smtp.LastFailure() == std::nullopt);
}

// A file from the size on that is encoded as it goes is measured by an
// encoding of its own before the envelope: the size declared is the size sent.
TEST_F(SessionTest, AStreamedAttachmentIsMeasuredBeforeTheEnvelope) {
  const std::string path = testing::TempDir() + "round_trip_streamed.bin";
  {
    std::ofstream file(path, std::ios::binary);
    std::string block(1 << 16, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
    for (std::uint64_t written = 0; written <= TSMTP::kStreamedFileBytes; written += block.size()) file << block;
  }
  peer.On("EHLO", Reply("250-fake.peer\n250-PIPELINING\n250-CHUNKING\n250 SIZE 100000000"));
  smtp.Body().Add("see the file");
  smtp.Attachments().Add(path);
  smtp.SetPipelining(true);
  smtp.SetSpareRoundTrips(true);
  EXPECT_EQ(Run(), Outcome{});
  std::remove(path.c_str());
  const Lines lines = Commands(peer);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "MAIL FROM:<ann@site> SIZE=" + std::to_string(peer.Message().size()));
  // Not held whole, so it goes with DATA.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "DATA"), 1);
  EXPECT_EQ(peer.Problems(), Lines{});
}

}  // namespace
}  // namespace smtpqel::testing_support
