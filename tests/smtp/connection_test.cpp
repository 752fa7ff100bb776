// Sessions that outlive a message (a kept connection, RSET between messages,
// a transparent reopen), pipelined envelopes (RFC 2920), partial delivery to
// the recipients a server accepted, and the QUIT that follows a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

using Lines = std::vector<std::string>;

// EHLO replies with and without the pipelining keyword.
const char* const kEhloWithPipelining = "250-fake.peer\n250-PIPELINING\n250 SIZE 1000000";
const char* const kEhloWithoutPipelining = "250-fake.peer\n250 SIZE 1000000";

class ConnectionTest : public SessionTest {
 protected:
  ConnectionTest() { smtp.Body().Add("body line"); }

  Outcome SendWithSubject(const std::string& subject) {
    smtp.SetSubject(subject);
    return RunSend(smtp);
  }
};

TEST_F(ConnectionTest, TwoMessagesOverOneConnectionWithRsetBetweenWithoutPipelining) {
  peer.On("EHLO", Reply(kEhloWithoutPipelining));
  peer.Start();
  smtp.SetKeepConnection(true);
  EXPECT_EQ(SendWithSubject("first"), Outcome{});
  EXPECT_TRUE(smtp.Connected());
  EXPECT_EQ(SendWithSubject("second"), Outcome{});
  EXPECT_NE(peer.Message().find("second"), std::string::npos) << peer.Message();
  // Turning the flag off ends the session politely.
  smtp.SetKeepConnection(false);
  EXPECT_FALSE(smtp.Connected());
  ASSERT_TRUE(peer.WaitDone());
  EXPECT_EQ(peer.Transcript(),
            (Lines{"S: 220 fake.peer ready", "C: EHLO site", "S: 250-fake.peer", "S: 250 SIZE 1000000",
                   "C: MAIL FROM:<ann@site>", "S: 250 sender ok", "C: RCPT TO:<b@y>", "S: 250 recipient ok",
                   "C: DATA", "S: 354 go ahead", "C: .", "S: 250 queued", "C: RSET", "S: 250 ok",
                   "C: MAIL FROM:<ann@site>", "S: 250 sender ok", "C: RCPT TO:<b@y>", "S: 250 recipient ok",
                   "C: DATA", "S: 354 go ahead", "C: .", "S: 250 queued", "C: QUIT", "S: 221 bye"}));
  EXPECT_EQ(peer.WaitingLines(), Lines{}) << "a server without PIPELINING gets one command at a time";
  EXPECT_EQ(peer.Connections(), 1);
  EXPECT_EQ(peer.Problems(), Lines{});
  // The second message's log starts with its RSET; Disconnect's QUIT joins it.
  const Lines log = LinesOf(smtp.Log());
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.front(), "RSET");
  EXPECT_EQ(Lines(log.end() - 2, log.end()), (Lines{"QUIT", "221 bye"}));
}

TEST_F(ConnectionTest, DestructionAndDisconnectEndAKeptConnectionWithQuit) {
  peer.Start();
  {
    TSMTP kept;
    AimAt(kept, peer);
    kept.SetKeepConnection(true);
    EXPECT_EQ(RunSend(kept), Outcome{});
    kept.Disconnect();
    kept.Disconnect();  // nothing left to end
    ASSERT_TRUE(peer.WaitDone());
  }
  EXPECT_EQ(ClientLines(peer).back(), "C: QUIT");

  FakeSmtpPeer second;
  second.Start();
  {
    TSMTP kept;
    AimAt(kept, second);
    kept.SetKeepConnection(true);
    EXPECT_EQ(RunSend(kept), Outcome{});
  }
  ASSERT_TRUE(second.WaitDone());
  EXPECT_EQ(ClientLines(second).back(), "C: QUIT");
}

TEST_F(ConnectionTest, AKeptConnectionForAnotherServerEndsBeforeTheNextMessage) {
  FakeSmtpPeer other;
  peer.Start();
  other.Start();
  smtp.SetKeepConnection(true);
  EXPECT_EQ(RunSend(smtp), Outcome{});
  smtp.SetServer(other.Server());
  EXPECT_EQ(RunSend(smtp), Outcome{});
  ASSERT_TRUE(peer.WaitDone());
  EXPECT_EQ(ClientLines(peer).back(), "C: QUIT");
  EXPECT_EQ(ClientLines(other).front(), "C: EHLO site");
}

// A server that ends the kept connection somewhere before MAIL FROM's reply:
// the message goes over a new connection, and nothing is sent twice.
struct ReopenCase {
  const char* name;
  const char* verb;  // "" for the end of the message
  PeerAction action;
  int occurrence;
};

class KeptConnectionLost : public testing::TestWithParam<ReopenCase> {};

TEST_P(KeptConnectionLost, IsOpenedAgainOnceAndTheMessageGoesOnce) {
  const ReopenCase& c = GetParam();
  // Lock step sends RSET on its own; pipelining sends it with the envelope.
  for (const bool pipelining : {false, true}) {
    SCOPED_TRACE(pipelining ? "pipelined" : "lock step");
    FakeSmtpPeer peer;
    peer.AcceptConnections(2);
    peer.On("EHLO", Reply(kEhloWithPipelining));
    if (*c.verb == '\0') {
      peer.OnMessage(c.action);
    } else {
      peer.On(c.verb, c.action, c.occurrence);
    }
    peer.Start();
    TSMTP smtp;
    AimAt(smtp, peer);
    smtp.SetKeepConnection(true);
    smtp.SetPipelining(pipelining);
    smtp.Body().Add("once");
    EXPECT_EQ(RunSend(smtp), Outcome{});
    EXPECT_EQ(RunSend(smtp), Outcome{});
    smtp.Disconnect();
    ASSERT_TRUE(peer.WaitDone());
    EXPECT_EQ(peer.Connections(), 2);
    int messages = 0;
    for (const std::string& line : peer.Transcript()) messages += line == "C: ." ? 1 : 0;
    EXPECT_EQ(messages, 2);
    // The log is the delivering session's: a new greeting, not the lost RSET.
    EXPECT_EQ(smtp.Log()[0], "220 fake.peer ready");
  }
}

TEST(KeptConnection, PipelinedMessagesSendRsetWithTheirEnvelope) {
  FakeSmtpPeer peer;
  peer.On("EHLO", Reply(kEhloWithPipelining));
  peer.Start();
  TSMTP smtp;
  AimAt(smtp, peer);
  smtp.SetKeepConnection(true);
  smtp.SetPipelining(true);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RunSend(smtp), Outcome{});
  smtp.Disconnect();
  ASSERT_TRUE(peer.WaitDone());
  const Lines envelope{"C: MAIL FROM:<ann@site>", "C: RCPT TO:<b@y>", "C: DATA", "C: ."};
  Lines expected{"C: EHLO site"};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) expected.push_back("C: RSET");
    expected.insert(expected.end(), envelope.begin(), envelope.end());
  }
  expected.push_back("C: QUIT");
  EXPECT_EQ(ClientLines(peer), expected);
  // Everything after the first command of each envelope came in the same write.
  EXPECT_EQ(peer.WaitingLines(), (Lines{"RCPT TO:<b@y>", "DATA", "MAIL FROM:<ann@site>", "RCPT TO:<b@y>", "DATA",
                                        "MAIL FROM:<ann@site>", "RCPT TO:<b@y>", "DATA"}));
  EXPECT_EQ(peer.Connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Connection, KeptConnectionLost,
    testing::Values(ReopenCase{"ClosedAfterTheMessage", "", Then(Reply("250 queued"), PeerAction::Then::Close), 0},
                    ReopenCase{"ClosedInsteadOfTheRsetReply", "RSET", CloseConnection(), 1},
                    ReopenCase{"RsetAnswered421", "RSET", Then(Reply("421 closing"), PeerAction::Then::Close), 1},
                    ReopenCase{"ResetInsteadOfTheMailReply", "MAIL", ResetConnection(), 2}),
    [](const testing::TestParamInfo<ReopenCase>& info) { return std::string(info.param.name); });

TEST(KeptConnection, LostInsideTheMessageIsAFailureNotAResend) {
  FakeSmtpPeer peer(1000);
  peer.AcceptConnections(2);
  peer.On("DATA", CloseConnection(), 2);
  peer.Start();
  TSMTP smtp;
  AimAt(smtp, peer);
  smtp.SetKeepConnection(true);
  smtp.Body().Add("once");
  EXPECT_EQ(RunSend(smtp), Outcome{});
  EXPECT_EQ(RunSend(smtp), (Outcome{"ESocketError", "Connection closed by the server"}));
  EXPECT_FALSE(smtp.Connected());
  peer.WaitDone(3000);
  EXPECT_EQ(peer.Connections(), 1);
}

// Three recipients, the second refused, over a pipelining server and over a
// lock-step one, with refusals allowed and not.
struct RefusalCase {
  const char* name;
  bool pipelining;  // the server offers PIPELINING and the client asks for it
  bool allowRefused;
  Outcome outcome;
  Lines clientLines;
  Lines waitingLines;  // the lines that went out in one write with the MAIL FROM
  Lines refused;
  bool delivered;
};

class RefusedRecipient : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedRecipient, GivesExactPerRecipientResults) {
  const RefusalCase& c = GetParam();
  FakeSmtpPeer peer;
  peer.On("EHLO", Reply(c.pipelining ? kEhloWithPipelining : kEhloWithoutPipelining));
  peer.On("RCPT", Reply("550 5.1.1 no such user"), 2);
  peer.Start();
  TSMTP smtp;
  AimAt(smtp, peer);
  smtp.SetRecipient("a@x;b@y;c@z");
  smtp.Body().Add("to whom it may reach");
  smtp.SetPipelining(true);
  smtp.SetAllowRefusedRecipients(c.allowRefused);
  EXPECT_EQ(RunSend(smtp), c.outcome);
  ASSERT_TRUE(peer.WaitDone());
  EXPECT_EQ(ClientLines(peer), c.clientLines);
  EXPECT_EQ(peer.WaitingLines(), c.waitingLines);
  EXPECT_EQ(LinesOf(smtp.RefusedRecipients()), c.refused);
  EXPECT_EQ(peer.Message().find("to whom it may reach") != std::string::npos, c.delivered) << peer.Message();
  // Each pipelined command stands before its own reply in the log.
  const Lines log = LinesOf(smtp.Log());
  for (std::size_t i = 0; i + 1 < log.size(); ++i) {
    if (log[i] == "RCPT TO:<b@y>") {
      EXPECT_EQ(log[i + 1], "550 5.1.1 no such user");
    }
  }
}

const Lines kEnvelope{"C: EHLO site", "C: MAIL FROM:<ann@site>", "C: RCPT TO:<a@x>", "C: RCPT TO:<b@y>",
                      "C: RCPT TO:<c@z>", "C: DATA"};
Lines With(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}
const Lines kPipelinedAfterMail{"RCPT TO:<a@x>", "RCPT TO:<b@y>", "RCPT TO:<c@z>", "DATA"};

INSTANTIATE_TEST_SUITE_P(
    Connection, RefusedRecipient,
    testing::Values(
        RefusalCase{"PipelinedAllowed", true, true, {}, With(kEnvelope, {"C: .", "C: QUIT"}), kPipelinedAfterMail,
                    {"b@y: 550 5.1.1 no such user"}, true},
        // The invitation came with the refusal: the session ends without
        // the final ".", so nothing is delivered to a@x and c@z.
        RefusalCase{"PipelinedNotAllowed", true, false, {"EMailError", " 5.1.1 no such user"}, kEnvelope,
                    kPipelinedAfterMail, {}, false},
        RefusalCase{"LockStepAllowed", false, true, {}, With(kEnvelope, {"C: .", "C: QUIT"}), {},
                    {"b@y: 550 5.1.1 no such user"}, true},
        RefusalCase{"LockStepNotAllowed", false, false, {"EMailError", " 5.1.1 no such user"},
                    {"C: EHLO site", "C: MAIL FROM:<ann@site>", "C: RCPT TO:<a@x>", "C: RCPT TO:<b@y>", "C: QUIT"},
                    {}, {}, false}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(RefusedRecipients, EveryOneRefusedFailsWithTheFirstRefusalAndSendsNoMessage) {
  for (const bool pipelining : {false, true}) {
    SCOPED_TRACE(pipelining ? "pipelined" : "lock step");
    FakeSmtpPeer peer;
    peer.On("EHLO", Reply(kEhloWithPipelining));
    peer.On("RCPT", Reply("550 5.1.1 nobody here"), 1);
    peer.On("RCPT", Reply("450 4.2.0 try later"), 2);
    peer.On("DATA", Reply("554 5.5.1 no valid recipients"));
    peer.Start();
    TSMTP smtp;
    AimAt(smtp, peer);
    smtp.SetRecipient("a@x;b@y");
    smtp.SetKeepConnection(true);  // EHLO in both cases; pipelining only when asked for
    smtp.SetPipelining(pipelining);
    smtp.SetAllowRefusedRecipients(true);
    EXPECT_EQ(RunSend(smtp), (Outcome{"EMailError", " 5.1.1 nobody here"}));
    ASSERT_TRUE(peer.WaitDone());
    EXPECT_EQ(LinesOf(smtp.RefusedRecipients()),
              (Lines{"a@x: 550 5.1.1 nobody here", "b@y: 450 4.2.0 try later"}));
    const Lines lines = ClientLines(peer);
    EXPECT_EQ(lines.back(), "C: QUIT");
    // Lock step stops before DATA; a pipelined DATA was answered 554.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "C: DATA"), pipelining ? 1 : 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "C: ."), 0);
    EXPECT_FALSE(smtp.Connected());
  }
}

// A pipelined MAIL FROM that was refused leaves the recipients' replies
// (a server answers them "need MAIL first") without meaning: the sender's
// refusal ends the session, and no recipient is recorded as refused.
TEST(RefusedRecipients, ARefusedSenderRecordsNoRecipientOfItsPipelinedGroup) {
  FakeSmtpPeer peer;
  peer.On("EHLO", Reply(kEhloWithPipelining));
  peer.On("MAIL", Reply("550 5.7.1 sender refused"));
  peer.On("RCPT", Reply("503 5.5.1 need MAIL first"));
  peer.On("DATA", Reply("503 5.5.1 need RCPT first"));
  peer.Start();
  TSMTP smtp;
  AimAt(smtp, peer);
  smtp.SetRecipient("a@x;b@y");
  smtp.SetPipelining(true);
  smtp.SetAllowRefusedRecipients(true);
  EXPECT_EQ(RunSend(smtp), (Outcome{"EMailError", " 5.7.1 sender refused"}));
  ASSERT_TRUE(peer.WaitDone());
  EXPECT_EQ(LinesOf(smtp.RefusedRecipients()), Lines{});
  EXPECT_EQ(ClientLines(peer).back(), "C: QUIT");
}

TEST(Pipelining, ClassicSessionsStayLockStepHelo) {
  FakeSmtpPeer peer;
  peer.On("EHLO", Reply(kEhloWithPipelining));
  peer.Start();
  TSMTP smtp;
  AimAt(smtp, peer);
  EXPECT_EQ(RunSend(smtp), Outcome{});
  ASSERT_TRUE(peer.WaitDone());
  EXPECT_EQ(ClientLines(peer), (Lines{"C: HELO site", "C: MAIL FROM:<ann@site>", "C: RCPT TO:<b@y>", "C: DATA",
                                      "C: .", "C: QUIT"}));
}

}  // namespace
}  // namespace smtpqel::testing_support
