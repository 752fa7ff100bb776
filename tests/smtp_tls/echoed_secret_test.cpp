// A server that repeats what the login sent it: in its refusal of the login,
// in a 334 prompt, in a later refusal of a recipient. Whatever form the
// secret takes in the echo (itself, a Base64 line the client sent, its Base64
// inside a longer Base64 text at any of the three alignments), none of them
// may reach anything the caller sees: the session log, the log file, the
// exception's message, LastFailure's words and RefusedRecipients.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoders/Base64Text.h"
#include "smtp/SessionFailure.h"
#include "tests/smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

constexpr const char* kUser = "ann@site";
// Distinctive enough that a hit can only be a leak.
const std::string kPassword = "Pw-echo-7731-secret";
const std::string kToken = "ya29.echo-TOKEN-4410xyz";

std::string Plain() { return EncodeBase64Text(std::string("\0", 1) + kUser + std::string("\0", 1) + kPassword); }
std::string XOAuth2() { return EncodeBase64Text(std::string("user=") + kUser + "\x01" "auth=Bearer " + kToken + "\x01\x01"); }

// The echo of a hostile server: what the client sent, then the secret, then
// its Base64 after 0, 1 and 2 other bytes.
std::string EchoOf(const std::string& sent, const std::string& secret) {
  return sent + " " + secret + " " + EncodeBase64Text(secret) + " " + EncodeBase64Text("x" + secret) + " " +
         EncodeBase64Text("xy" + secret);
}

// What must not show: the secrets, the Base64 lines sent, and of the Base64 of
// each secret at each alignment a run well inside it (made of the secret's
// bits alone, the same inside any longer Base64 text at that alignment).
std::vector<std::string> LeakForms() {
  std::vector<std::string> forms = {kPassword, kToken, Plain(), XOAuth2(), EncodeBase64Text(kPassword)};
  for (const std::string& secret : {kPassword, kToken})
    for (const std::string lead : {"", "x", "xy"}) forms.push_back(EncodeBase64Text(lead + secret).substr(4, 12));
  return forms;
}

struct EchoCase {
  const char* name;
  const char* auth;  // what EHLO offers
  bool withToken;
  std::vector<std::pair<std::string, std::string>> script;  // verb, reply
  bool allowRefused;
  const char* error;    // the start of the exception's message (a refusal's classic text after RCPT); "" when the send succeeds
  const char* echoing;  // the start of a log line that carried the echo, now masked
};

TEST(EchoedSecret, NoFormOfTheSecretReachesAnyOutput) {
  const std::string userLine = EncodeBase64Text(kUser);
  const std::string passwordLine = EncodeBase64Text(kPassword);
  const std::string json = "{\"status\":\"401\",\"schemes\":\"Bearer\",\"scope\":\"" + kToken + "\"}";
  const EchoCase cases[] = {
      {"PLAIN refused with its argument", "PLAIN", false, {{"AUTH", "535 5.7.8 Bad: " + EchoOf(Plain(), kPassword)}},
       false, "AUTH PLAIN refused: 535 5.7.8 Bad: <hidden>", "535 5.7.8 Bad: <hidden>"},
      {"PLAIN refused in a multi-line reply", "PLAIN", false,
       {{"AUTH", "535-5.7.8 you sent " + Plain() + "\n535 5.7.8 that is " + kPassword}}, false,
       "AUTH PLAIN refused: 535", "535-5.7.8 you sent <hidden>"},
      {"LOGIN refused with the password line", "LOGIN", false,
       {{"AUTH", "334 VXNlcm5hbWU6"}, {userLine, "334 UGFzc3dvcmQ6"},
        {passwordLine, "535 5.7.8 Bad: " + EchoOf(passwordLine, kPassword)}},
       false, "AUTH LOGIN refused: 535 5.7.8 Bad: <hidden>", "535 5.7.8 Bad: <hidden>"},
      {"LOGIN asked again with the password in the prompt", "LOGIN", false,
       {{"AUTH", "334 VXNlcm5hbWU6"}, {userLine, "334 UGFzc3dvcmQ6"}, {passwordLine, "334 " + passwordLine}}, false,
       "the server kept asking", "334 <hidden>"},
      {"XOAUTH2 refused with its argument", "XOAUTH2", true, {{"AUTH", "535 5.7.8 Bad: " + EchoOf(XOAuth2(), kToken)}},
       false, "AUTH XOAUTH2 refused: 535 5.7.8 Bad: <hidden>", "535 5.7.8 Bad: <hidden>"},
      {"XOAUTH2 with the token in its error prompt", "XOAUTH2", true,
       {{"AUTH", "334 " + EncodeBase64Text(json)}, {"", "535 5.7.8 Bad: " + EchoOf(XOAuth2(), kToken)}}, false,
       "AUTH XOAUTH2 refused: 535 5.7.8 Bad: <hidden>", "334 eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiQmVhcmVyIiwic2NvcGUiOi"},
      {"a recipient refused after the login", "PLAIN", false,
       {{"AUTH", "235 ok"}, {"RCPT", "550 5.1.1 " + EchoOf(Plain(), kPassword)}}, false,
       " 5.1.1 <hidden>", "550 5.1.1 <hidden>"},
      {"a refused recipient kept after the login", "LOGIN", false,
       {{"AUTH", "334 VXNlcm5hbWU6"}, {userLine, "334 UGFzc3dvcmQ6"}, {passwordLine, "235 ok"},
        {"RCPT", "550 5.1.1 " + EchoOf(passwordLine, kPassword)}},
       true, "", "550 5.1.1 <hidden>"},
      {"a refused recipient kept after a token login", "XOAUTH2", true,
       {{"AUTH", "235 ok"}, {"RCPT", "550 5.1.1 " + EchoOf(XOAuth2(), kToken)}}, true, "", "550 5.1.1 <hidden>"},
  };
  const std::vector<std::string> forms = LeakForms();
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSmtpPeer peer;
    peer.On("EHLO", Reply(std::string("250-peer.test\n250 AUTH ") + c.auth));
    for (const auto& [verb, reply] : c.script) peer.On(verb, Reply(reply), verb == "RCPT" ? 1 : 0);
    peer.Start();
    TempFolder folder("echoed_secret");
    std::string everything;  // every byte a caller could see
    {
      TSMTP smtp;
      AimAt(smtp, peer);
      smtp.SetRecipient("b@y, c@y");
      smtp.SetSecurity(tsNone);
      smtp.SetUserName(kUser);
      if (c.withToken) {
        smtp.SetAccessToken(TSecret(kToken));
      } else {
        smtp.SetPassword(TSecret(kPassword));
      }
      smtp.SetAllowRefusedRecipients(c.allowRefused);
      smtp.SetLogFileName(folder.PathOf("session.log"));
      const Outcome outcome = RunSend(smtp);
      EXPECT_TRUE(peer.WaitDone());
      if (*c.error == '\0') {
        EXPECT_EQ(outcome, Outcome{});
        EXPECT_EQ(smtp.RefusedRecipients().Count(), 1u);
      } else {
        EXPECT_EQ(outcome.error, "EMailError");
        EXPECT_EQ(outcome.message.rfind(c.error, 0), 0u) << outcome.message;
        ASSERT_TRUE(smtp.LastFailure().has_value());
        everything += FailureText(*smtp.LastFailure()) + "\n";
      }
      everything += outcome.message + "\n";
      for (std::string_view line : smtp.RefusedRecipients()) everything.append(line).append("\n");
      const std::vector<std::string> log = LinesOf(smtp.Log());
      bool echoLogged = false;
      for (const std::string& line : log) {
        everything += line + "\n";
        echoLogged = echoLogged || (line.rfind(c.echoing, 0) == 0 && line.find(TSecret::kShown) != std::string::npos);
      }
      EXPECT_TRUE(echoLogged) << "the search must look at the echo";
    }
    everything += folder.Read("session.log");
    for (const std::string& form : forms) EXPECT_EQ(everything.find(form), std::string::npos) << "a secret leaked";
  }
}

// A kept connection is one session: the next message's replies are masked
// by the login made for the first.
TEST(EchoedSecret, AKeptConnectionKeepsTheMaskForTheNextMessage) {
  FakeSmtpPeer peer;
  peer.On("EHLO", Reply("250-peer.test\n250 AUTH PLAIN"));
  peer.On("AUTH", Reply("235 ok"));
  peer.On("RCPT", Reply("550 5.1.1 not for " + EchoOf(Plain(), kPassword)), 2);
  peer.Start();
  TSMTP smtp;
  AimAt(smtp, peer);
  smtp.SetSecurity(tsNone);
  smtp.SetUserName(kUser);
  smtp.SetPassword(TSecret(kPassword));
  smtp.SetKeepConnection(true);
  EXPECT_EQ(RunSend(smtp), Outcome{});
  const Outcome second = RunSend(smtp);
  EXPECT_EQ(second.message.rfind(" 5.1.1 not for <hidden>", 0), 0u) << second.message;
  smtp.Disconnect();
  EXPECT_TRUE(peer.WaitDone());
  EXPECT_EQ(peer.Connections(), 1);
  std::string everything = second.message + "\n" + FailureText(*smtp.LastFailure()) + "\n";
  for (std::string_view line : smtp.Log()) everything.append(line).append("\n");
  EXPECT_NE(everything.find("550 5.1.1 not for <hidden>"), std::string::npos) << everything;
  for (const std::string& form : LeakForms()) EXPECT_EQ(everything.find(form), std::string::npos) << "a secret leaked";
}

// The mask lasts for the session it was made in: a new session with another
// password hides that one, and text that was a secret only before is the
// server's own again.
TEST(EchoedSecret, EachSessionMasksItsOwnLogin) {
  const std::string second = "Another-pass-5502";
  TSMTP smtp;
  smtp.SetSecurity(tsNone);
  smtp.SetUserName(kUser);
  for (const std::string& password : {kPassword, second}) {
    FakeSmtpPeer peer;
    peer.On("EHLO", Reply("250-peer.test\n250 AUTH PLAIN"));
    peer.On("AUTH", Reply("535 5.7.8 not " + kPassword + " nor " + second));
    peer.Start();
    AimAt(smtp, peer);
    smtp.SetPassword(TSecret(password));
    const Outcome outcome = RunSend(smtp);
    EXPECT_TRUE(peer.WaitDone());
    const std::string shown =
        password == kPassword ? "not <hidden> nor " + second + "." : "not " + kPassword + " nor <hidden>.";
    EXPECT_EQ(outcome.message.rfind("AUTH PLAIN refused: 535 5.7.8 " + shown, 0), 0u) << outcome.message;
  }
}

}  // namespace
}  // namespace smtpqel::testing_support
