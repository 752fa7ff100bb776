// STARTTLS against servers that misbehave on purpose (a scripted peer): each
// case must end the session with its reason within its time limit, send
// nothing more in plaintext once TLS was asked for, and leave no descriptor
// open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/smtp/SessionHarness.h"
#include "support/OpenDescriptors.h"

namespace smtpqel::testing_support {
namespace {

// Runs TSMTP against a FakeSmtpPeer whose answers to EHLO and STARTTLS are scripted, and compares
// what RunSend returns with the expected error class and text. The first test walks a table of
// STARTTLS answers, the second refuses EHLO itself. In both, the peer is scripted before Start and
// its transcript is read after WaitDone, because its thread goes on recording until then.
PeerAction OffersStartTls() { return Reply("250-peer.test\n250-SIZE 1000000\n250 STARTTLS"); }

// An empty expected message stands for a looser check: only the "TLS handshake failed: " prefix is
// compared.
struct HostileCase {
  const char* name;
  bool offerStartTls;
  PeerAction answer;  // the reaction to STARTTLS
  Outcome expected;
};

TEST(HostileTls, EveryMisbehaviourEndsTheSessionWithItsReason) {
  // The cut at 14 falls right behind "220 go ahead" and its CR LF (12 + 2 bytes), so the garbage
  // leaves 300 ms later as a piece of its own. Sent together with the 220, it would resemble the
  // case of plaintext after the 220.
  const HostileCase cases[] = {
      {"not offered", false, Reply("220 go ahead"), {"ESocketError", "the server does not offer STARTTLS"}},
      {"454", true, Reply("454 4.7.0 TLS not available due to local problem"),
       {"ESocketError", "STARTTLS refused: 454 4.7.0 TLS not available due to local problem"}},
      {"250 instead of 220", true, Reply("250 sure"), {"ESocketError", "STARTTLS refused: 250 sure"}},
      {"plaintext after the 220", true, RawReply("220 go ahead\r\n250-injected\r\n"),
       {"ESocketError", "the server sent data before TLS started"}},
      {"garbage instead of a ServerHello", true, SplitReply("220 go ahead\nthis is not TLS at all\n", {14}, 300),
       {"ESocketError", ""}},
      {"close in the handshake", true, Then(Reply("220 go ahead"), PeerAction::Then::Close),
       {"ESocketError", "TLS handshake failed: the server closed the connection"}},
      {"silence in the handshake", true, Then(Reply("220 go ahead"), PeerAction::Then::Silence),
       {"ETimedOutError", "Operation timed out"}},
  };
  // A first session sets up what every later one shares (the thread's queue).
  {
    FakeSmtpPeer warmUp;
    warmUp.Start();
    TSMTP smtp;
    smtp.SetServer(warmUp.Server());
    smtp.SetRecipient("bob@example.org");
    // The outcome is ignored; this send only has to happen before the first descriptor count.
    RunSend(smtp);
  }
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted before the inner block and again behind it, when both the peer and the component are
    // destroyed, so that neither one's sockets count as left open.
    const int before = OpenDescriptors();
    {
      FakeSmtpPeer peer(8000);
      if (c.offerStartTls) peer.On("EHLO", OffersStartTls());
      else peer.On("EHLO", Reply("250-peer.test\n250 SIZE 1000000"));
      peer.On("STARTTLS", c.answer);
      peer.Start();
      TSMTP smtp;
      smtp.SetServer(peer.Server());
      smtp.SetTimeOut(1);
      smtp.SetFrom("ann@site.example");
      smtp.SetRecipient("bob@example.org");
      smtp.Body().Add("secret body");
      smtp.SetSecurity(tsStartTLS);
      const Outcome outcome = RunSend(smtp);
      EXPECT_EQ(outcome.error, c.expected.error);
      if (c.expected.message[0] != '\0') {
        EXPECT_EQ(outcome.message, c.expected.message);
      } else {
        EXPECT_EQ(outcome.message.rfind("TLS handshake failed: ", 0), 0u) << outcome.message;
      }
      // The transcript and the message are final only once the peer's thread is done.
      ASSERT_TRUE(peer.WaitDone(8000));
      // Once TLS was asked for, no later command goes out in the clear.
      for (const std::string& line : peer.Transcript()) {
        // EHLO and STARTTLS are missing from this list because they rightly go out in the clear
        // first.
        for (const char* later : {"C: MAIL", "C: RCPT", "C: DATA", "C: QUIT", "C: AUTH", "C: HELO"})
          EXPECT_NE(line.rfind(later, 0), 0u) << line;
      }
      // The peer stores a message only after reading its end marker.
      EXPECT_TRUE(peer.Message().empty());
    }
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

// The peer would still accept HELO by default, so a fallback to the plain dialogue would get
// through and show up as a second command.
TEST(HostileTls, ARefusedEhloFailsWhenTlsIsRequired) {
  FakeSmtpPeer peer;
  peer.On("EHLO", Reply("502 5.5.1 Error: command not implemented"));
  peer.Start();
  TSMTP smtp;
  smtp.SetServer(peer.Server());
  smtp.SetTimeOut(5);
  smtp.SetFrom("ann@site.example");
  smtp.SetRecipient("bob@example.org");
  smtp.SetSecurity(tsStartTLS);
  EXPECT_EQ(RunSend(smtp), (Outcome{"ESocketError", "the server does not support EHLO, so STARTTLS is not possible"}));
  ASSERT_TRUE(peer.WaitDone());
  // The transcript mixes both directions; only the "C: " lines came from the client.
  std::vector<std::string> commands;
  for (const std::string& line : peer.Transcript())
    if (line.rfind("C: ", 0) == 0) commands.push_back(line);
  ASSERT_EQ(commands.size(), 1u);
  // The name after EHLO is the domain of the From address.
  EXPECT_EQ(commands[0], "C: EHLO site.example");
}

}  // namespace
}  // namespace smtpqel::testing_support
