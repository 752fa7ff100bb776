// The component's own rules: defaults, the Encoding and CharSet write rules,
// Cancel outside a session, a cancel between two waits, and failures that
// the body conversion raises.
#include <string>
#include <vector>

#include "tests/smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

using Lines = std::vector<std::string>;

TEST(Component, StartsWithTheDocumentedDefaults) {
  TSMTP smtp;
  EXPECT_EQ(smtp.Encoding(), etMIME);
  EXPECT_EQ(smtp.CharSet(), csUSASCII);
  EXPECT_EQ(smtp.Priority(), 1);
  EXPECT_FALSE(smtp.ReturnReceipt());
  EXPECT_TRUE(smtp.UseDomainAddress());
  EXPECT_FALSE(smtp.Urgent());
  EXPECT_EQ(smtp.DefaultPort(), 25);
  EXPECT_EQ(smtp.TimeOut(), 60);
  EXPECT_EQ(smtp.Status(), 0);
  EXPECT_EQ(smtp.Progress(), 0);
  // The size is asserted first because an empty boundary would also pass the next check. That
  // check gives npos when no character lies outside 0 to 8, so a 9 in the boundary fails the test.
  ASSERT_EQ(smtp.Boundary().size(), 8u);
  EXPECT_EQ(smtp.Boundary().find_first_not_of("012345678"), std::string::npos);
}

TEST(Component, EncodingAndCharSetWriteRules) {
  const struct {
    const char* name;
    // The writes run left to right, and their order matters: CharSet then etUU ends at csUSASCII
    // because the switch resets it, while etUU then CharSet ends there because the second write is
    // dropped.
    std::vector<std::pair<char, int>> writes;  // 'E' Encoding or 'C' CharSet, value
    TEncoding encoding;
    TCharSet charSet;
  } cases[] = {
      {"charset under MIME", {{'C', csISO8859}}, etMIME, csISO8859},
      {"utf-8 under MIME", {{'C', csUTF8}}, etMIME, csUTF8},
      {"charset under uuencode is ignored", {{'E', etUU}, {'C', csISO8859}}, etUU, csUSASCII},
      {"utf-8 under uuencode is ignored", {{'E', etUU}, {'C', csUTF8}}, etUU, csUSASCII},
      {"uuencode resets the charset", {{'C', csISO8859}, {'E', etUU}}, etUU, csUSASCII},
      {"back to MIME keeps us-ascii", {{'C', csUTF8}, {'E', etUU}, {'E', etMIME}}, etMIME, csUSASCII},
      {"the current encoding again changes nothing", {{'C', csISO8859}, {'E', etMIME}}, etMIME, csISO8859},
      {"uuencode twice", {{'E', etUU}, {'E', etUU}}, etUU, csUSASCII},
      {"an unknown charset is ignored", {{'C', csUTF8}, {'C', 7}}, etMIME, csUTF8},
  };
  for (const auto& c : cases) {
    // Each row gets a new component, so its first write meets the defaults etMIME and csUSASCII
    // and not what the row before left behind.
    TSMTP smtp;
    for (const auto& [what, value] : c.writes) {
      if (what == 'E') {
        smtp.SetEncoding(static_cast<TEncoding>(value));
      } else {
        smtp.SetCharSet(static_cast<TCharSet>(value));
      }
    }
    EXPECT_EQ(smtp.Encoding(), c.encoding) << c.name;
    EXPECT_EQ(smtp.CharSet(), c.charSet) << c.name;
  }
}

TEST(Component, CancelOutsideASessionReportsPhaseEightAndZero) {
  TSMTP smtp;
  std::vector<std::string> events;
  smtp.OnStatusChange = [&events](TSMTP& s) { events.push_back("status " + std::to_string(s.Status())); };
  smtp.OnProgress = [&events](TSMTP& s) { events.push_back("progress " + std::to_string(s.Progress())); };
  smtp.Cancel();
  // One vector takes both kinds of event, so the comparison also fixes their order: progress is
  // reported as 0 before the status becomes 8.
  EXPECT_EQ(events, (Lines{"progress 0", "status 8"}));
  EXPECT_EQ(smtp.Status(), 8);
}

TEST_F(SessionTest, ACancelBeforeTheSessionIsClearedByPrepare) {
  // Outside a session this leaves Status at 8. If the request survived into Run, the session would
  // end with ECanceledError instead of the empty outcome.
  smtp.Cancel();
  EXPECT_EQ(Run(), Outcome{});
  EXPECT_EQ(smtp.Status(), 0);
}

TEST_F(SessionTest, ACancelBetweenTwoWaitsEndsTheNextWaitAfterItsLineWentOut) {
  smtp.OnStatusChange = [](TSMTP& s) {
    // Phase 5 is announced before MAIL FROM is sent. Cancel called here does not hold that line
    // back; it ends the wait for the reply, so no RCPT TO follows.
    if (s.Status() == 5) s.Cancel();
  };
  EXPECT_EQ(Run(), (Outcome{"ECanceledError", "Operation has been canceled"}));
  // The line went out; whether the peer's reply did before the client left
  // does not matter.
  std::string lastCommand;
  for (const std::string& line : peer.Transcript()) {
    if (line.rfind("C: ", 0) == 0) lastCommand = line;
  }
  EXPECT_EQ(lastCommand, "C: MAIL FROM:<ann@site>");
  EXPECT_EQ(smtp.Status(), 8);
  EXPECT_EQ(LinesOf(smtp.Log()).back(), "Error: Operation has been canceled");
}

TEST_F(SessionTest, ACancelFromAProgressHandlerStopsTheBodyAtTheNextLine) {
  // Progress is the line's index over the last index, so 21 lines give steps of 5 and index 10
  // gives 10 * 100 / 20 = 50. With a line count that skips 50, the handler below would not cancel.
  for (int i = 0; i < 21; ++i) smtp.Body().Add("line " + std::to_string(i));  // line 10 is 50 %
  smtp.OnProgress = [](TSMTP& s) {
    if (s.Status() == 6 && s.Progress() == 50) s.Cancel();
  };
  EXPECT_EQ(Run(), (Outcome{"ECanceledError", "Operation has been canceled"}));
  EXPECT_EQ(peer.Message(), "") << "the message must not be ended with \".\"";
  // Nothing may follow the invitation, not even QUIT: inside DATA a server would take that word as
  // a line of the message.
  EXPECT_EQ(peer.Transcript().back(), "S: 354 go ahead");
}

// Whatever ends a session, the socket is closed before Send returns: the
// peer sees the end of the connection instead of waiting out its limit.
TEST(Component, TheSocketIsClosedOnEveryExit) {
  const struct {
    const char* name;
    const char* verb;
    PeerAction action;
    bool cancel;
    const char* error;
  } cases[] = {
      {"success", "QUIT", Reply("221 bye"), false, ""},
      {"rejected reply", "RCPT", Reply("550 no"), false, "EMailError"},
      {"malformed reply", "MAIL", Reply("hello"), false, "EMailError"},
      {"time-out", "DATA", Silence(), false, "ETimedOutError"},
      {"cancel", "HELO", Reply("250 ok"), true, "ECanceledError"},
  };
  for (const auto& c : cases) {
    FakeSmtpPeer peer(3000);
    peer.On(c.verb, c.action);
    TSMTP smtp;
    AimAt(smtp, peer);
    // The DATA row ends only when this limit runs out, so it is lowered from the default of 60.
    smtp.SetTimeOut(1);
    if (c.cancel) {
      smtp.OnStatusChange = [](TSMTP& s) {
        if (s.Status() == 5) s.Cancel();
      };
    }
    peer.Start();
    EXPECT_EQ(RunSend(smtp).error, c.error) << c.name;
    ASSERT_TRUE(peer.WaitDone(5000)) << c.name;
    EXPECT_TRUE(peer.Problems().empty()) << c.name << ": " << testing::PrintToString(peer.Problems());
  }
}

TEST_F(SessionTest, WithoutHandlersAWholeSessionStillRuns) {
  smtp.Body().Add("text");
  EXPECT_EQ(Run(), Outcome{});
  EXPECT_EQ(peer.Transcript().back(), "S: 221 bye");
}

// The classic encoder refused a paragraph over 24,575 bytes and ended the
// session; now it goes out folded into lines of at most 76.
TEST_F(SessionTest, ALongParagraphInAnIsoBodyGoesOutFolded) {
  smtp.SetCharSet(csISO8859);
  smtp.Body().Add(std::string(30000, 'x'));
  EXPECT_EQ(Run(), Outcome{});
  const std::string message = peer.Message();
  EXPECT_NE(message.find("Content-Transfer-Encoding: quoted-printable\r\n"), std::string::npos);
  std::size_t longest = 0;
  std::size_t xs = 0;
  // Each pass takes the text up to the next CR LF and moves start past both characters, so the
  // measured sizes leave out the line break. Header lines are measured too.
  for (std::size_t start = 0, brk; (brk = message.find("\r\n", start)) != std::string::npos; start = brk + 2) {
    const std::string line = message.substr(start, brk - start);
    longest = std::max(longest, line.size());
    xs += static_cast<std::size_t>(std::count(line.begin(), line.end(), 'x'));
  }
  EXPECT_LE(longest, 76u);
  // This is a lower bound because the count also covers the headers, where "text/plain" has an x
  // of its own. Fewer than 30000 would mean that folding lost text.
  EXPECT_GE(xs, 30000u);
}

TEST_F(SessionTest, ARefusedConnectionFailsWithASocketError) {
  // A port nothing listens on: the peer's own, once the peer is gone.
  std::string server;
  {
    // The address is copied out while the peer lives; the end of the block then destroys the peer,
    // so the later connect finds no listener.
    FakeSmtpPeer gone(100);
    server = gone.Server();
  }
  smtp.SetServer(server);
  EXPECT_EQ(RunSend(smtp).error, "ESocketError");
  EXPECT_EQ(smtp.Status(), 1) << "the failure came in the connect, before phase 2";
}

}  // namespace
}  // namespace smtpqel::testing_support
