// Every reply is read to its last line and judged against its own command,
// in every way a session runs (lock step, pipelined, over a kept connection,
// with refused recipients allowed): a refusal in several lines never leaves
// a rest that answers the next command, a code that belongs to another
// command fails the one it answered, and nothing counts as delivered unless
// the final "." got 250.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "smtp/ReplyError.h"
#include "smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

using Lines = std::vector<std::string>;

enum class Mode { LockStep, Pipelined, Kept, RefusedAllowed };

struct JudgementCase {
  const char* name;
  Mode mode;
  const char* verb;        // "" the greeting, "." the end of the message
  int occurrence;          // which use of the verb in the message under test
  const char* reply;       // lines joined by "\n"
  const char* step;        // the failing step; nullptr: delivered
  Lines refused = {};      // RefusedRecipients afterwards
  bool mixed = false;      // the reply mixes codes: a protocol error, not a refusal
};

void PrintTo(const JudgementCase& c, std::ostream* os) { *os << c.name; }

Lines Split(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// How often each verb occurs in one message of the three recipients.
int PerMessage(const std::string& verb) { return verb == "RCPT" ? 3 : 1; }

class ReplyJudgement : public testing::TestWithParam<JudgementCase> {
 protected:
  void SetUp() override {
    const JudgementCase& c = GetParam();
    AimAt(smtp, peer);
    smtp.SetRecipient("a@x;b@y;c@z");
    smtp.Body().Add("body line");
    const PeerAction scripted = Reply(c.reply);
    switch (c.mode) {
      case Mode::LockStep:
        break;
      case Mode::Pipelined:
        peer.On("EHLO", Reply("250-fake.peer\n250 PIPELINING"));
        smtp.SetPipelining(true);
        break;
      case Mode::Kept:
        peer.On("EHLO", Reply("250 fake.peer"));
        peer.AcceptConnections(2);
        smtp.SetKeepConnection(true);
        break;
      case Mode::RefusedAllowed:
        smtp.SetAllowRefusedRecipients(true);
        break;
    }
    const std::string verb = c.verb;
    if (verb.empty()) {
      peer.Greeting(scripted);
    } else {
      // Over a kept connection the reply answers the second message.
      const bool second = c.mode == Mode::Kept && verb != "RSET";
      peer.On(verb, scripted, c.occurrence + (second ? PerMessage(verb) : 0));
    }
    peer.Start();
  }

  TSMTP smtp;
  FakeSmtpPeer peer;
};

TEST_P(ReplyJudgement, EachReplyAnswersItsOwnCommand) {
  const JudgementCase& c = GetParam();
  if (c.mode == Mode::Kept) {
    ASSERT_EQ(RunSend(smtp), Outcome{}) << "the first message over the kept connection";
  }
  std::optional<EReplyError> refusal;
  Outcome outcome;
  try {
    smtp.Send();
  } catch (const EReplyError& e) {
    refusal = e;
    outcome = {"EReplyError", e.Message()};
  } catch (const Exception& e) {
    outcome = {"other", e.Message()};
  }
  EXPECT_EQ(LinesOf(smtp.RefusedRecipients()), c.refused);

  if (c.step == nullptr) {
    EXPECT_EQ(outcome, Outcome{});
    EXPECT_FALSE(smtp.LastFailure().has_value());
  } else if (c.mixed) {
    EXPECT_EQ(outcome.error, "other");
    EXPECT_EQ(outcome.message.rfind("reply lines with different codes: ", 0), 0u) << outcome.message;
    EXPECT_FALSE(smtp.Connected()) << "a connection in doubt is never kept";
  } else {
    ASSERT_TRUE(refusal.has_value()) << outcome.error << ": " << outcome.message;
    EXPECT_EQ(refusal->Step(), c.step);
    EXPECT_EQ(refusal->Lines(), Split(c.reply)) << "the whole reply, not its first line";
    ASSERT_TRUE(smtp.LastFailure().has_value());
    const std::string text = FailureText(*smtp.LastFailure());
    for (const std::string& line : Split(c.reply)) {
      const std::string words = line.size() > 4 ? line.substr(4) : line;
      const std::string last = words.substr(words.rfind(' ') + 1);
      EXPECT_NE(text.find(last), std::string::npos) << "\"" << last << "\" missing from: " << text;
    }
    EXPECT_NE(text.find(c.step), std::string::npos) << text;
    EXPECT_FALSE(smtp.Connected()) << "a failed message leaves no kept connection";
  }

  if (c.mode == Mode::Kept && c.step != nullptr) {
    // The next message goes over a fresh connection and carries no blame
    // for the one before.
    peer.On(c.verb, Reply(c.verb == std::string(".") ? "250 queued" : "250 ok"), 0);
    EXPECT_EQ(RunSend(smtp), Outcome{}) << "the message after the failed one";
    EXPECT_FALSE(smtp.LastFailure().has_value());
  }
  smtp.Disconnect();
  EXPECT_TRUE(peer.WaitDone());
  // A message counts as delivered exactly when its "." got 250.
  const Lines transcript = peer.Transcript();
  int ends = 0, accepted = 0;
  for (std::size_t i = 0; i + 1 < transcript.size(); ++i) {
    if (transcript[i] != "C: .") continue;
    ++ends;
    if (transcript[i + 1].rfind("S: 250", 0) == 0) ++accepted;
  }
  const bool delivered = c.step == nullptr;
  const int expected = c.mode == Mode::Kept ? 2 : (delivered ? 1 : 0);
  EXPECT_EQ(accepted, expected) << testing::PrintToString(transcript);
  EXPECT_LE(ends - accepted, 1);
}

const char* const kTwoLine550 = "550-5.1.1 no such\n550 5.1.1 user";
const char* const kTwoLine554 = "554-5.7.1 message\n554 5.7.1 refused";

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyJudgement,
    testing::Values(
        JudgementCase{"GreetingRefusedInTwoLines", Mode::LockStep, "", 1, "554-5.7.1 no\n554 5.7.1 service", "the session"},
        JudgementCase{"HeloDeferredInTwoLines", Mode::LockStep, "HELO", 1, "451-4.3.0 busy\n451 4.3.0 later", "HELO site"},
        JudgementCase{"SenderRefused", Mode::LockStep, "MAIL", 1, "553 5.7.1 sender", "MAIL FROM:<ann@site>"},
        JudgementCase{"SecondRecipientRefusedInTwoLines", Mode::LockStep, "RCPT", 2, kTwoLine550, "RCPT TO:<b@y>"},
        JudgementCase{"SecondRecipientDeferred", Mode::LockStep, "RCPT", 2, "450 4.2.1 later", "RCPT TO:<b@y>"},
        JudgementCase{"DataRefusedInTwoLines", Mode::LockStep, "DATA", 1, "554-5.5.1 no\n554 5.5.1 recipients", "DATA"},
        JudgementCase{"DataWithoutItsInvitation", Mode::LockStep, "DATA", 1, "250 ok", "DATA"},
        JudgementCase{"MessageRefusedInTwoLines", Mode::LockStep, ".", 1, kTwoLine554, "the message"},
        JudgementCase{"MessageAnsweredWithAnInvitation", Mode::LockStep, ".", 1, "354 go on", "the message"},
        JudgementCase{"SenderAnsweredWithAnInvitation", Mode::LockStep, "MAIL", 1, "354 go on", "MAIL FROM:<ann@site>"},
        JudgementCase{"SenderReplyMixingCodes", Mode::LockStep, "MAIL", 1, "250-ok\n550 no", "MAIL FROM:<ann@site>", {},
                      true},
        JudgementCase{"RecipientAcceptedInTwoLines", Mode::LockStep, "RCPT", 2, "250-first\n250 second", nullptr},
        JudgementCase{"RecipientForwarded", Mode::LockStep, "RCPT", 2, "251 5.1.6 forwarded", nullptr},
        JudgementCase{"MessageAcceptedInTwoLines", Mode::LockStep, ".", 1, "250-queued\n250 as 12", nullptr},
        JudgementCase{"PipelinedRecipientRefusedInTwoLines", Mode::Pipelined, "RCPT", 2, kTwoLine550, "RCPT TO:<b@y>"},
        JudgementCase{"PipelinedSenderRefusedInTwoLines", Mode::Pipelined, "MAIL", 1, "553-5.7.1 no\n553 5.7.1 sender",
                      "MAIL FROM:<ann@site>"},
        JudgementCase{"PipelinedDataDeferredInTwoLines", Mode::Pipelined, "DATA", 1, "451-4.3.0 busy\n451 4.3.0 later",
                      "DATA"},
        JudgementCase{"PipelinedMessageRefusedInTwoLines", Mode::Pipelined, ".", 1, kTwoLine554, "the message"},
        JudgementCase{"PipelinedRecipientMixingCodes", Mode::Pipelined, "RCPT", 2, "250-ok\n550 no", "RCPT TO:<b@y>",
                      {}, true},
        JudgementCase{"AllowedRefusalInTwoLinesThenDelivered", Mode::RefusedAllowed, "RCPT", 2, kTwoLine550, nullptr,
                      {"b@y: 550 5.1.1 no such user"}},
        JudgementCase{"AllowedRefusalThenMessageRefused", Mode::RefusedAllowed, ".", 1, kTwoLine554, "the message"},
        JudgementCase{"KeptSecondMessageRefusedInTwoLines", Mode::Kept, ".", 1, kTwoLine554, "the message"},
        JudgementCase{"KeptRsetRefusedInTwoLines", Mode::Kept, "RSET", 1, "550-5.5.1 no\n550 5.5.1 reset", "RSET"},
        JudgementCase{"KeptSecondSenderAnsweredWithAnInvitation", Mode::Kept, "MAIL", 1, "354 go on",
                      "MAIL FROM:<ann@site>"},
        JudgementCase{"KeptSecondRecipientRefusedInTwoLines", Mode::Kept, "RCPT", 2, kTwoLine550, "RCPT TO:<b@y>"}),
    [](const testing::TestParamInfo<JudgementCase>& info) { return std::string(info.param.name); });

// The refusal of an allowed recipient in two lines, with the message then
// refused: the first recipient's record holds its own whole reply, the third
// recipient is not listed, and the message's refusal is the message's.
TEST(ReplyJudgementAcrossReplies, ARefusalInTwoLinesLeavesNoRestForTheNextCommand) {
  FakeSmtpPeer peer;
  TSMTP smtp;
  AimAt(smtp, peer);
  smtp.SetRecipient("a@x;b@y;c@z");
  smtp.SetAllowRefusedRecipients(true);
  smtp.SetPipelining(true);
  peer.On("EHLO", Reply("250-fake.peer\n250 PIPELINING"));
  peer.On("RCPT", Reply(kTwoLine550), 2);
  peer.On(".", Reply("554 5.7.1 spam"), 1);
  peer.Start();
  try {
    smtp.Send();
    FAIL() << "the refused message was reported as sent";
  } catch (const EReplyError& e) {
    EXPECT_EQ(e.Step(), "the message");
    EXPECT_EQ(e.Lines(), Lines{"554 5.7.1 spam"});
  }
  EXPECT_EQ(LinesOf(smtp.RefusedRecipients()), Lines{"b@y: 550 5.1.1 no such user"});
  EXPECT_EQ(FailureText(*smtp.LastFailure()), "the message refused: 554 5.7.1 spam");
  EXPECT_TRUE(peer.WaitDone());
}

// Bytes after the last reply that nobody asked for: the message went, but the
// next command's reply could not be told from them, so the connection ends.
TEST(ReplyJudgementAcrossReplies, AKeptConnectionWithAnUnreadRestIsNotKept) {
  FakeSmtpPeer peer;
  TSMTP smtp;
  AimAt(smtp, peer);
  smtp.SetKeepConnection(true);
  peer.On("EHLO", Reply("250 fake.peer"));
  peer.On(".", RawReply("250 queued\r\n250 nobody asked\r\n"), 1);
  peer.Start();
  EXPECT_EQ(RunSend(smtp), Outcome{});
  EXPECT_FALSE(smtp.Connected());
  EXPECT_TRUE(peer.WaitDone());
  EXPECT_EQ(peer.Transcript().back(), "S: 250 nobody asked") << "no QUIT to be answered by the rest";
}

}  // namespace
}  // namespace smtpqel::testing_support
