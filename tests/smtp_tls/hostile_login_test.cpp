// Logins against servers that refuse, cannot or misbehave (a scripted peer on
// loopback, where a login without TLS is allowed): each ends the session with
// a text that says what happened, and no message goes out unauthenticated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

struct LoginCase {
  const char* name;
  const char* ehlo;
  PeerAction onAuth;
  const char* error;    // the class
  const char* message;  // the whole message, or its start when it ends in "..."
};

TEST(HostileLogin, EachRefusalOrMisbehaviourEndsTheSessionWithWordsThatSayWhy) {
  const LoginCase cases[] = {
      {"no AUTH offered", "250-peer.test\n250 SIZE 1000", Reply("235 ok"), "EMailError",
       "the server does not offer a login (AUTH)"},
      {"only CRAM-MD5", "250-peer.test\n250 AUTH CRAM-MD5", Reply("235 ok"), "EMailError",
       "the server offers no login method we support (it offers: CRAM-MD5)"},
      {"Microsoft 365 without basic authentication", "250-peer.test\n250 AUTH LOGIN PLAIN",
       Reply("535 5.7.30 Basic authentication is not supported for Client Submission"), "EMailError",
       "AUTH PLAIN refused: 535 5.7.30 Basic authentication is not supported for Client Submission..."},
      {"closed after AUTH", "250-peer.test\n250 AUTH PLAIN", CloseConnection(), "ESocketError",
       "Connection closed by the server"},
      {"a prompt that is not base64", "250-peer.test\n250 AUTH LOGIN", Reply("334 Username:"), "EMailError",
       "the server's login prompt is not base64"},
      {"old AUTH= form", "250-peer.test\n250-AUTH=LOGIN\n250 SIZE 10", Reply("535 5.7.8 Bad credentials"),
       "EMailError", "AUTH LOGIN refused: 535 5.7.8 Bad credentials..."},
  };
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSmtpPeer peer;
    peer.On("EHLO", Reply(c.ehlo));
    peer.On("AUTH", c.onAuth);
    peer.Start();
    TSMTP smtp;
    smtp.SetServer(peer.Server());
    smtp.SetTimeOut(5);
    smtp.SetFrom("ann@site.example");
    smtp.SetRecipient("bob@example.org");
    smtp.SetSecurity(tsNone);
    smtp.SetUserName("ann");
    smtp.SetPassword(TSecret("pw-of-ann"));
    const Outcome outcome = RunSend(smtp);
    EXPECT_EQ(outcome.error, c.error);
    const std::string expected = c.message;
    if (expected.size() > 3 && expected.compare(expected.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(outcome.message.rfind(expected.substr(0, expected.size() - 3), 0), 0u) << outcome.message;
      EXPECT_GT(outcome.message.size(), expected.size()) << "no hint after the reply: " << outcome.message;
    } else {
      EXPECT_EQ(outcome.message, expected);
    }
    ASSERT_TRUE(peer.WaitDone());
    for (const std::string& line : peer.Transcript()) EXPECT_NE(line.rfind("C: MAIL", 0), 0u) << line;
  }
}

}  // namespace
}  // namespace smtpqel::testing_support
