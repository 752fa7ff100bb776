// Delivery status notifications and REQUIRETLS in whole sessions against the
// scripted peer: the exact envelope lines for a server that offers DSN and one
// that does not (with the log's note), refused values before connecting, and
// REQUIRETLS refused before MAIL FROM where the session cannot meet it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

using Lines = std::vector<std::string>;

Lines NotesOf(const TSMTP& smtp) {
  Lines notes;
  for (const std::string& line : LinesOf(smtp.Log()))
    if (line.rfind("Note: ", 0) == 0) notes.push_back(line);
  return notes;
}

const char* const kDsnNote = "Note: the server does not offer DSN; the message goes without delivery status requests";

struct DsnCase {
  const char* name;
  const char* ehlo;
  bool pipelining;
  Lines envelope;  // the client's lines from MAIL FROM to DATA
  Lines notes;
};

class DsnSession : public testing::TestWithParam<DsnCase> {};

TEST_P(DsnSession, SendsTheParametersExactlyWhenTheServerOffersDsn) {
  const DsnCase& c = GetParam();
  FakeSmtpPeer peer;
  peer.On("EHLO", Reply(c.ehlo));
  peer.Start();
  TSMTP smtp;
  AimAt(smtp, peer);
  smtp.SetRecipient("a@x;Bee|b@y");
  smtp.SetBCC("c@z");
  smtp.Body().Add("asking for reports");
  smtp.SetPipelining(c.pipelining);
  // Nothing else asks for EHLO: the options alone must.
  smtp.SetDsnNotify("failure,delay");
  smtp.SetDsnReturn("headers");
  smtp.SetDsnEnvelopeId("batch 7+8=15");
  EXPECT_EQ(RunSend(smtp), Outcome{});
  ASSERT_TRUE(peer.WaitDone());
  Lines expected{"C: EHLO site"};
  expected.insert(expected.end(), c.envelope.begin(), c.envelope.end());
  expected.insert(expected.end(), {"C: .", "C: QUIT"});
  EXPECT_EQ(ClientLines(peer), expected);
  EXPECT_EQ(NotesOf(smtp), c.notes);
  EXPECT_NE(peer.Message().find("asking for reports"), std::string::npos);
}

const Lines kWithDsn{"C: MAIL FROM:<ann@site> RET=HDRS ENVID=batch+207+2B8+3D15", "C: RCPT TO:<a@x> NOTIFY=FAILURE,DELAY",
                     "C: RCPT TO:<b@y> NOTIFY=FAILURE,DELAY", "C: RCPT TO:<c@z> NOTIFY=FAILURE,DELAY", "C: DATA"};
const Lines kWithoutDsn{"C: MAIL FROM:<ann@site>", "C: RCPT TO:<a@x>", "C: RCPT TO:<b@y>", "C: RCPT TO:<c@z>", "C: DATA"};

INSTANTIATE_TEST_SUITE_P(
    Delivery, DsnSession,
    testing::Values(DsnCase{"Offered", "250-fake.peer\n250-DSN\n250 SIZE 1000000", false, kWithDsn, {}},
                    DsnCase{"OfferedPipelined", "250-fake.peer\n250-PIPELINING\n250 dsn", true, kWithDsn, {}},
                    DsnCase{"NotOffered", "250-fake.peer\n250 SIZE 1000000", false, kWithoutDsn, {kDsnNote}},
                    DsnCase{"NotOfferedPipelined", "250-fake.peer\n250 PIPELINING", true, kWithoutDsn, {kDsnNote}}),
    [](const testing::TestParamInfo<DsnCase>& info) { return std::string(info.param.name); });

// A server that knows only HELO still gets the message, without the requests.
TEST(DsnSession, AServerWithoutEhloGetsTheMessageWithoutTheRequests) {
  FakeSmtpPeer peer;
  peer.On("EHLO", Reply("502 5.5.1 command not implemented"));
  peer.Start();
  TSMTP smtp;
  AimAt(smtp, peer);
  smtp.Body().Add("old server");
  smtp.SetDsnNotify("success");
  EXPECT_EQ(RunSend(smtp), Outcome{});
  ASSERT_TRUE(peer.WaitDone());
  EXPECT_EQ(ClientLines(peer), (Lines{"C: EHLO site", "C: HELO site", "C: MAIL FROM:<ann@site>", "C: RCPT TO:<b@y>",
                                      "C: DATA", "C: .", "C: QUIT"}));
  EXPECT_EQ(NotesOf(smtp), Lines{kDsnNote});
}

TEST(DsnSession, RefusedValuesFailBeforeConnecting) {
  const struct {
    void (TSMTP::*set)(std::string);
    const char* value;
    const char* member;
  } cases[] = {
      {&TSMTP::SetDsnNotify, "never,failure", "DsnNotify"},
      {&TSMTP::SetDsnNotify, "sometimes", "DsnNotify"},
      {&TSMTP::SetDsnReturn, "hdrs", "DsnReturn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    FakeSmtpPeer peer(300);
    peer.Start();
    TSMTP smtp;
    AimAt(smtp, peer);
    (smtp.*c.set)(c.value);
    const Outcome outcome = RunSend(smtp);
    EXPECT_TRUE(peer.WaitDone());
    EXPECT_EQ(peer.Connections(), 0);
    EXPECT_EQ(outcome.error, "EMailError");
    EXPECT_EQ(outcome.message.rfind(std::string(c.member) + " \"" + c.value + "\"", 0), 0u) << outcome.message;
  }
}

// The REQUIRETLS refusals that need no TLS peer; the ones over a verified
// session are in the TLS tests against a real server.
TEST(RequireTlsSession, WithoutTlsNothingIsSent) {
  const struct {
    const char* name;
    TSecurity security;
    const char* ehlo;
    Outcome expected;
    Lines clientLines;
  } cases[] = {
      {"TLS turned off", tsNone, "250-fake.peer\n250-REQUIRETLS\n250 STARTTLS",
       {"EMailError", "RequireTLS is set but the session does not use TLS; nothing was sent"},
       {"C: EHLO site", "C: QUIT"}},
      // Under tsAuto the option asks for STARTTLS, which this server lacks.
      {"automatic security", tsAuto, "250-fake.peer\n250 REQUIRETLS",
       {"ESocketError", "the server does not offer STARTTLS"},
       {"C: EHLO site"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSmtpPeer peer;
    peer.On("EHLO", Reply(c.ehlo));
    peer.Start();
    TSMTP smtp;
    AimAt(smtp, peer);
    smtp.Body().Add("only over TLS");
    smtp.SetSecurity(c.security);
    smtp.SetRequireTLS(true);
    EXPECT_EQ(RunSend(smtp), c.expected);
    ASSERT_TRUE(peer.WaitDone());
    EXPECT_EQ(ClientLines(peer), c.clientLines);
    EXPECT_EQ(peer.Message(), "");
    ASSERT_TRUE(smtp.LastFailure().has_value());
    const std::string text = FailureText(*smtp.LastFailure());
    EXPECT_EQ(text.find("--"), std::string::npos) << "a command-line option in a script's text: " << text;
  }
}

}  // namespace
}  // namespace smtpqel::testing_support
