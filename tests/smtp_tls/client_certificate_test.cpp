// TLS client certificates against aiosmtpd on loopback that asks every client
// for one by the test CA: a session that shows one is let in (and, where the
// server offers AUTH EXTERNAL and nothing else logs in, logs in by it); one
// without, or with a file that is no certificate with its key, is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/RealSmtpServer.h"
#include "support/TestCertificates.h"
#include "tests/smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

struct CertificateCase {
  const char* name;
  bool external;            // the server offers AUTH EXTERNAL and requires a login
  const char* certificate;  // a test certificate file; "" for none
  std::string error;        // "" for a delivery, else the failure's class
  std::string says;         // what the failure's message says ("": whatever it is)
  bool loggedIn;            // the log shows AUTH EXTERNAL accepted
};

class ClientCertificate : public testing::TestWithParam<CertificateCase> {};

TEST_P(ClientCertificate, IsShownToAServerThatRequiresOne) {
  const CertificateCase& c = GetParam();
  ASSERT_FALSE(TestCertificateFolder().empty());
  std::vector<std::string> options = {"--starttls", TestCertificate("localhost.pem"), TestCertificate("localhost.key"),
                                      "--client-ca", TestCertificate("ca.pem")};
  if (c.external) options.push_back("--auth-external");
  RealSmtpServer server(options);
  ASSERT_TRUE(server.Ready());
  TSMTP smtp;
  smtp.SetServer(server.NamedServer());
  smtp.SetTimeOut(10);
  smtp.SetCAFile(TestCertificate("ca.pem"));
  // With a certificate Security stays tsAuto, which then means STARTTLS.
  if (*c.certificate != '\0') {
    smtp.SetClientCertificate(TestCertificate(c.certificate));
  } else {
    smtp.SetSecurity(tsStartTLS);
  }
  smtp.SetFrom("ann@example.org");
  smtp.SetRecipient("bob@example.org");
  smtp.Body().Add("Shown by certificate.");
  const Outcome outcome = RunSend(smtp);
  const std::vector<std::string> log = LinesOf(smtp.Log());
  if (c.error.empty()) {
    EXPECT_EQ(outcome, Outcome{}) << testing::PrintToString(log);
    EXPECT_EQ(server.WaitForMessages(1, 5000).size(), 1u);
  } else {
    EXPECT_EQ(outcome.error, c.error) << outcome.message;
    EXPECT_NE(outcome.message.find(c.says), std::string::npos) << outcome.error << ": " << outcome.message;
    EXPECT_TRUE(server.WaitForMessages(1, 300).empty());
  }
  const auto external = std::find(log.begin(), log.end(), "AUTH EXTERNAL =");
  EXPECT_EQ(external != log.end(), c.loggedIn) << testing::PrintToString(log);
  if (c.loggedIn && external != log.end()) {
    ASSERT_NE(external + 1, log.end());
    EXPECT_EQ((external + 1)->rfind("235", 0), 0u) << *(external + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tls, ClientCertificate,
    testing::Values(
        CertificateCase{"Shown", false, "client-with-key.pem", "", "", false},
        CertificateCase{"ShownAndLoggedInByIt", true, "client-with-key.pem", "", "", true},
        // Under TLS 1.3 the server's refusal comes after the client's last
        // handshake message: the session sees a close or a reset at its next
        // EHLO, whichever the timing gives.
        CertificateCase{"NoneShown", false, "", "ESocketError", "", false},
        CertificateCase{"CertificateWithoutItsKey", false, "client.pem", "ESocketError",
                        "client.pem holds no private key of its certificate", false},
        CertificateCase{"MissingFile", false, "no-such-client.pem", "ESocketError",
                        "no-such-client.pem cannot be opened", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace smtpqel::testing_support
