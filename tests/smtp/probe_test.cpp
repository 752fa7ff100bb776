// The server probe at the component: what it asks, what it keeps, and that a
// login set on the component never goes out.
#include <gtest/gtest.h>

#include "smtp/ProbeFacts.h"
#include "smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

using Lines = std::vector<std::string>;

TEST_F(SessionTest, AProbeAsksEhloKeepsTheAnswersAndQuitsWithoutLoggingIn) {
  peer.On("EHLO", Reply("250-fake.peer\n250-SIZE 1000\n250-AUTH PLAIN LOGIN\n250 8BITMIME"));
  smtp.SetSecurity(tsNone);
  // Credentials are set and the server offers AUTH PLAIN LOGIN, so a transcript that goes from
  // EHLO straight to QUIT proves that Probe leaves them unused.
  smtp.SetUserName("ann");
  smtp.SetPassword(TSecret("s3cret"));
  TProbeFacts facts;
  peer.Start();
  smtp.Probe(facts);
  ASSERT_TRUE(peer.WaitDone(5000));
  EXPECT_EQ(peer.Transcript(), (Lines{"S: 220 fake.peer ready", "C: EHLO site", "S: 250-fake.peer", "S: 250-SIZE 1000",
                                      "S: 250-AUTH PLAIN LOGIN", "S: 250 8BITMIME", "C: QUIT", "S: 221 bye"}));
  EXPECT_EQ(facts.greeting, Lines{"220 fake.peer ready"});
  // The first line of the EHLO reply names the server and is no extension. The others keep their
  // order and lose code and separator: "250-SIZE 1000" becomes "SIZE 1000", from which sizeLimit
  // gets 1000.
  EXPECT_EQ(facts.extensions, (Lines{"SIZE 1000", "AUTH PLAIN LOGIN", "8BITMIME"}));
  EXPECT_EQ(facts.loginMethods, (Lines{"PLAIN", "LOGIN"}));
  EXPECT_EQ(facts.sizeLimit, 1000u);
  EXPECT_TRUE(facts.connected && facts.quitAnswered);
  EXPECT_FALSE(facts.tlsStarted);
}

TEST_F(SessionTest, AProbeThatIsRefusedKeepsWhatItLearntAndRaises) {
  peer.On("EHLO", Reply("250-fake.peer\n250 SIZE 10"));
  smtp.SetSecurity(tsStartTLS);
  TProbeFacts facts;
  peer.Start();
  // A try block instead of EXPECT_THROW, because the message is checked as well as the type.
  try {
    smtp.Probe(facts);
    ADD_FAILURE() << "a server without STARTTLS passed a probe that asks for it";
  } catch (const ETlsError& error) {
    EXPECT_EQ(error.Message(), "the server does not offer STARTTLS");
  }
  EXPECT_TRUE(peer.WaitDone(5000));
  // Probe fills the caller's object as it goes, so the greeting and the extensions outlive the
  // exception.
  EXPECT_EQ(facts.greeting, Lines{"220 fake.peer ready"});
  EXPECT_EQ(facts.extensions, Lines{"SIZE 10"});
  EXPECT_EQ(facts.security, tsStartTLS);
}

TEST_F(SessionTest, AProbeOfASilentServerEndsWithTheTimeOutAndNoGreeting) {
  peer.Greeting(Silence());
  smtp.SetTimeOut(1);
  TProbeFacts facts;
  peer.Start();
  EXPECT_THROW(smtp.Probe(facts), ETimedOutError);
  // The connection was made before the wait ran out; connected together with an empty greeting
  // tells a silent server from an unreachable one.
  EXPECT_TRUE(facts.connected);
  EXPECT_TRUE(facts.greeting.empty());
}

}  // namespace
}  // namespace smtpqel::testing_support
