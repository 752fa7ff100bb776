// A prepared message whose body is read while it is sent: the bytes on the
// wire are those of the same message held whole, across every block end, and
// a line too long ends the session before the final "." so that nothing is
// delivered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "message/LineReader.h"
#include "support/PieceReader.h"
#include "smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

// count lines "<first letter>..." of the given length, each with CR LF; every
// third starts with a dot.
std::string WireLines(std::size_t count, std::size_t length) {
  std::string lines;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line(length, static_cast<char>('a' + i % 26));
    if (i % 3 == 0) line[0] = '.';
    lines += line + "\r\n";
  }
  return lines;
}

// Where the first body block ends: the body is read in blocks of this size
// from its first byte.
constexpr std::size_t kEdge = TLineReader::kBlockOctets;
// Lines of 998 octets and CR LF up to edge - 1 - shift, then one line up to
// edge + shift: a CR at edge - 1 + shift.
std::string UpToTheEdge(int shift) {
  std::string lines;
  while (lines.size() + 1000 < kEdge) lines += std::string(998, 'x') + "\r\n";
  lines += std::string(kEdge - 1 + static_cast<std::size_t>(shift) - lines.size(), 'y');
  return lines;
}

struct BodyCase {
  std::string name;
  std::string body;     // after "Subject: s\n\n"
  std::string message;  // what the peer reads, un-stuffed
};

std::vector<BodyCase> BodyCases() {
  const std::string limit(998, 'b');
  std::vector<BodyCase> cases = {
      {"no body", "", ""},
      {"one empty line, dropped as when held whole", "\n", ""},
      {"two empty lines", "\n\n", "\r\n\r\n"},
      {"no final line break", "a\nlast", "a\r\nlast\r\n"},
      {"every kind of break", "a\rb\r\nc\nd\r\r\n", "a\r\nb\r\nc\r\nd\r\n\r\n"},
      {"dot lines", ".dot\n.\n..\n", ".dot\r\n.\r\n..\r\n"},
      {"a line of exactly the limit", limit + "\n" + limit, limit + "\r\n" + limit + "\r\n"},
      {"larger than every buffer", "", WireLines(900, 997)},
  };
  cases.back().body = cases.back().message;
  for (const int shift : {-1, 0, 1}) {
    const std::string lines = UpToTheEdge(shift);
    cases.push_back({"CR LF around the block end " + std::to_string(shift), lines + "\r\n.\r\nz\n",
                     lines + "\r\n.\r\nz\r\n"});
    cases.push_back({"a lone CR around the block end " + std::to_string(shift), lines + "\r.z\r\n",
                     lines + "\r\n.z\r\n"});
  }
  return cases;
}

TEST_F(SessionTest, AStreamedBodyGoesOutByteForByteAsTheSameMessageHeldWhole) {
  peer.AcceptConnections(2 * static_cast<int>(BodyCases().size()));
  peer.Start();
  for (const BodyCase& c : BodyCases()) {
    SCOPED_TRACE(c.name);
    const std::string text = "Subject: s\n\n" + c.body;
    for (const bool streamed : {true, false}) {
      smtp.SetPreparedMessage(streamed ? ReadPreparedMessage(PieceReader(text, 5000)) : ParsePreparedMessage(text));
      ASSERT_EQ(RunSend(smtp), Outcome{}) << (streamed ? "streamed" : "whole");
      const std::string message = peer.Message();
      EXPECT_TRUE(message == "Subject: s\r\n\r\n" + c.message)
          << (streamed ? "streamed" : "whole") << ": " << message.size() << " octets, "
          << message.substr(0, 200);
    }
    // Each line that starts with a dot got one more on the wire.
    std::string stuffed = "Subject: s\r\n\r\n" + c.message;
    for (std::size_t at = stuffed.find("\r\n."); at != std::string::npos; at = stuffed.find("\r\n.", at + 4))
      stuffed.insert(at + 2, ".");
    EXPECT_TRUE(peer.RawData() == stuffed + ".\r\n") << peer.RawData().substr(0, 200);
  }
  EXPECT_TRUE(peer.WaitDone(5000));
  EXPECT_TRUE(peer.Problems().empty()) << testing::PrintToString(peer.Problems());
}

TEST_F(SessionTest, ALineTooLongInAStreamedBodyEndsTheSessionBeforeTheFinalDot) {
  const struct {
    std::string name;
    std::string body;
    std::size_t line;
  } cases[] = {
      {"one byte over the limit at once", "ok\n" + std::string(999, 'x') + "\nafter\n", 4},
      // Much of the body went out before the line is met.
      {"after more than a write's worth", WireLines(400, 990) + std::string(999, 'x'), 403},
  };
  peer.AcceptConnections(2);
  peer.Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    smtp.SetPreparedMessage(ReadPreparedMessage(PieceReader("Subject: s\n\n" + c.body, 4096)));
    EXPECT_EQ(RunSend(smtp), (Outcome{"EMailError", "line " + std::to_string(c.line) +
                                                         " of the message is longer than 998 octets, which SMTP "
                                                         "cannot carry unchanged"}));
    EXPECT_FALSE(smtp.Connected());
  }
  EXPECT_TRUE(peer.WaitDone(5000));
  const auto transcript = peer.Transcript();
  EXPECT_EQ(std::count(transcript.begin(), transcript.end(), "C: DATA"), 2);
  EXPECT_EQ(std::count(transcript.begin(), transcript.end(), "C: ."), 0) << testing::PrintToString(transcript);
  EXPECT_EQ(peer.Connections(), 2);
}

TEST_F(SessionTest, AnEndlessLineIsRefusedAfterABoundedRead) {
  auto given = std::make_shared<std::size_t>(0);
  const std::string head = "Subject: s\n\n";
  smtp.SetPreparedMessage(ReadPreparedMessage([head, given](char* buffer, std::size_t size) {
    const std::size_t start = std::min(*given, head.size());
    const std::size_t fromHead = std::min(size, head.size() - start);
    std::memcpy(buffer, head.data() + start, fromHead);
    std::memset(buffer + fromHead, 'x', size - fromHead);
    *given += size;
    return size;
  }));
  EXPECT_EQ(Run(), (Outcome{"EMailError", "line 3 of the message is longer than 998 octets, which SMTP cannot "
                                           "carry unchanged"}));
  EXPECT_LE(*given, 3 * TLineReader::kBlockOctets);
}

TEST_F(SessionTest, AStreamedBodyIsSentOnceAndASecondSendIsRefusedBeforeConnecting) {
  smtp.SetPreparedMessage(ReadPreparedMessage(PieceReader("Subject: once\n\nbody\n", 100)));
  EXPECT_EQ(Run(), Outcome{});
  EXPECT_EQ(peer.Message(), "Subject: once\r\n\r\nbody\r\n");
  EXPECT_EQ(RunSend(smtp), (Outcome{"EMailError", "the prepared message's body was read by an earlier send and "
                                                  "cannot be read again; nothing was sent"}));
  EXPECT_EQ(peer.Connections(), 1);
}

// The server closes a kept connection before the next message: it goes over
// a new one, and its body, not read before DATA, arrives whole.
TEST(PreparedStream, AKeptConnectionLostBeforeTheMessageStillCarriesTheWholeBody) {
  FakeSmtpPeer peer;
  peer.AcceptConnections(2);
  peer.On("RSET", Then(Reply("421 closing"), PeerAction::Then::Close), 1);
  peer.Start();
  TSMTP smtp;
  AimAt(smtp, peer);
  smtp.SetKeepConnection(true);
  const std::string body = WireLines(300, 500);
  for (const char* subject : {"first", "second"}) {
    smtp.SetPreparedMessage(ReadPreparedMessage(PieceReader("Subject: " + std::string(subject) + "\n\n" + body, 3000)));
    EXPECT_EQ(RunSend(smtp), Outcome{}) << subject;
  }
  smtp.Disconnect();
  ASSERT_TRUE(peer.WaitDone());
  EXPECT_EQ(peer.Connections(), 2);
  EXPECT_TRUE(peer.Message() == "Subject: second\r\n\r\n" + body) << peer.Message().size();
}

}  // namespace
}  // namespace smtpqel::testing_support
