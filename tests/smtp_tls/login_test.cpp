// Logins over STARTTLS against aiosmtpd on loopback: each mechanism with the
// right secret and with a wrong one, and the hard check that no secret, in
// any of its encodings, shows in anything the sessions leave behind: the
// session log, the log file and every error message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoders/Base64Text.h"
#include "support/RealSmtpServer.h"
#include "support/TestCertificates.h"
#include "tests/smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

// Distinctive enough that a hit can only be a leak.
constexpr const char* kUser = "ann.login@example.org";
constexpr const char* kSecret = "Qz7-leak-CHECK-pw9 with blanks";
constexpr const char* kWrong = "Wr0ng-leak-CHECK-xy";

// Every form in which a secret could reach a log or a message.
std::vector<std::string> FormsOf(const std::string& secret) {
  return {secret,
          EncodeBase64Text(secret),
          EncodeBase64Text(std::string("\0", 1) + kUser + std::string("\0", 1) + secret),
          EncodeBase64Text(std::string("user=") + kUser + "\x01" + "auth=Bearer " + secret + "\x01\x01")};
}

struct LoginCase {
  const char* name;
  std::vector<std::string> serverOptions;  // --auth-only ...
  bool withToken;
  const char* authLine;  // what the log shows for the AUTH command
};

class Login : public testing::TestWithParam<LoginCase> {};

TEST_P(Login, RightSecretDeliversAndWrongSecretFailsWithTheReplyAndNoSecretShows) {
  const LoginCase& c = GetParam();
  ASSERT_FALSE(TestCertificateFolder().empty());
  std::vector<std::string> options = {"--starttls", TestCertificate("localhost.pem"), TestCertificate("localhost.key"),
                                      "--auth", kUser, kSecret};
  options.insert(options.end(), c.serverOptions.begin(), c.serverOptions.end());
  RealSmtpServer server(options);
  ASSERT_TRUE(server.Ready());
  TempFolder folder("login");
  std::string everything;  // every byte a caller could see
  for (const char* secret : {kSecret, kWrong}) {
    SCOPED_TRACE(secret == kSecret ? "right secret" : "wrong secret");
    {
      TSMTP smtp;
      smtp.SetServer(server.NamedServer());
      smtp.SetTimeOut(10);
      smtp.SetCAFile(TestCertificate("ca.pem"));
      smtp.SetFrom("ann@example.org");
      smtp.SetRecipient("bob@example.org");
      smtp.SetSubject("Logged in");
      smtp.Body().Add("Hello.");
      smtp.SetUserName(kUser);
      if (c.withToken) {
        smtp.SetAccessToken(TSecret(secret));
      } else {
        smtp.SetPassword(TSecret(secret));
      }
      smtp.SetLogFileName(folder.PathOf(std::string(c.name) + (secret == kSecret ? ".ok.log" : ".bad.log")));
      const Outcome outcome = RunSend(smtp);
      everything += outcome.message + "\n";
      for (std::string_view line : smtp.Log()) everything.append(line).append("\n");
      const std::vector<std::string> log = LinesOf(smtp.Log());
      EXPECT_NE(std::find(log.begin(), log.end(), std::string(c.authLine)), log.end()) << c.authLine;
      if (secret == kSecret) {
        EXPECT_EQ(outcome, Outcome{});
        EXPECT_EQ(server.WaitForMessages(1, 5000).size(), 1u);
      } else {
        EXPECT_EQ(outcome.error, "EMailError");
        const std::string expected = std::string(c.authLine).substr(0, std::string(c.authLine).find(' ', 5)) +
                                     " refused: 535 5.7.8";
        EXPECT_EQ(outcome.message.rfind(expected, 0), 0u) << outcome.message;
        if (c.withToken) {
          EXPECT_NE(outcome.message.find("status 401"), std::string::npos) << outcome.message;
        }
      }
    }  // the log file is written as the component goes
    everything += ReadFileBytes(folder.PathOf(std::string(c.name) + (secret == kSecret ? ".ok.log" : ".bad.log")));
  }
  ASSERT_NE(everything.find("235"), std::string::npos);  // the search looked at real sessions
  for (const char* secret : {kSecret, kWrong})
    for (const std::string& form : FormsOf(secret)) EXPECT_EQ(everything.find(form), std::string::npos) << "a secret leaked";
}

INSTANTIATE_TEST_SUITE_P(
    Mechanisms, Login,
    testing::Values(LoginCase{"plain", {}, false, "AUTH PLAIN <credentials hidden>"},
                    LoginCase{"login", {"--auth-only", "LOGIN"}, false, "AUTH LOGIN"},
                    LoginCase{"xoauth2", {}, true, "AUTH XOAUTH2 <credentials hidden>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoginReplies, AMicrosoftRefusalOfPasswordsCarriesItsHint) {
  RealSmtpServer server({"--starttls", TestCertificate("localhost.pem"), TestCertificate("localhost.key"), "--auth",
                         kUser, kSecret, "--auth-reply",
                         "535 5.7.139 Authentication unsuccessful, SmtpClientAuthentication is disabled for the Tenant."});
  ASSERT_TRUE(server.Ready());
  TSMTP smtp;
  smtp.SetServer(server.NamedServer());
  smtp.SetTimeOut(10);
  smtp.SetCAFile(TestCertificate("ca.pem"));
  smtp.SetFrom("ann@example.org");
  smtp.SetRecipient("bob@example.org");
  smtp.SetUserName(kUser);
  smtp.SetPassword(TSecret(kSecret));
  const Outcome outcome = RunSend(smtp);
  EXPECT_EQ(outcome.message.rfind("AUTH PLAIN refused: 535 5.7.139 Authentication unsuccessful", 0), 0u) << outcome.message;
  EXPECT_NE(outcome.message.find("switched off"), std::string::npos) << outcome.message;
}

}  // namespace
}  // namespace smtpqel::testing_support
