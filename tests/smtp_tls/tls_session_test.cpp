// Whole sessions over STARTTLS and implicit TLS against aiosmtpd on loopback,
// with certificates made for the test: what arrives must be what was sent,
// the log must say what TLS gave, and every certificate fault must end the
// session with its reason (and pass once the checks are turned off).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/BackgroundProgram.h"
#include "support/RealSmtpServer.h"
#include "support/TestCertificates.h"
#include "tests/smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

// Sends one small message through TSMTP to servers started with differing certificates and TLS
// modes, then checks the outcome, the session log and what the server received. SetMessage fills
// in what the tests share, and each test adds the server and, where it matters, the security mode
// before RunSend. TlsOptions turns a certificate's base name into the server's arguments, so
// "expired" becomes expired.pem and expired.key. Two tests send twice with the same component,
// changing one setting in between.
std::vector<std::string> TlsOptions(const char* mode, const std::string& cert) {
  return {mode, TestCertificate(cert + ".pem"), TestCertificate(cert + ".key")};
}

// Matches only at the start of a line, so text further along in a line does not count.
bool LogHas(const TSMTP& smtp, const std::string& start) {
  for (std::string_view line : smtp.Log())
    if (line.rfind(start, 0) == 0) return true;
  return false;
}

// Leaves the server and the security mode to the caller. The CA file is what lets a certificate
// issued by the test CA pass verification, and a test may override the timeout afterwards.
void SetMessage(TSMTP& smtp) {
  smtp.SetTimeOut(10);
  smtp.SetFrom("Ann|ann@site.example");
  smtp.SetRecipient("Bob|bob@example.org");
  smtp.SetSubject("Over TLS");
  smtp.Body().Add("Hello over TLS.");
  smtp.SetCAFile(TestCertificate("ca.pem"));
}

// Each mode gets a fresh server, so one received message per round proves that this round's send
// arrived.
TEST(TlsSession, StartTlsAndImplicitTlsDeliverWithAVerifiedCertificate) {
  ASSERT_FALSE(TestCertificateFolder().empty());
  const struct {
    const char* option;
    TSecurity security;
  } cases[] = {{"--starttls", tsStartTLS}, {"--tls", tsImplicitTLS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    RealSmtpServer server(TlsOptions(c.option, "localhost"));
    ASSERT_TRUE(server.Ready());
    TSMTP smtp;
    SetMessage(smtp);
    smtp.SetServer(server.NamedServer());
    smtp.SetSecurity(c.security);
    TempFolder files("tls_attach");
    // The explicit length of 10 (three odd bytes and " binary") is needed because the data begins
    // with a NUL, at which a plain C string would end.
    smtp.Attachments().Add(files.Write("data.bin", std::string("\x00\x01\xFF binary", 10)));
    EXPECT_EQ(RunSend(smtp), Outcome{});
    const auto received = server.WaitForMessages(1, 5000);
    ASSERT_EQ(received.size(), 1u);
    const InspectedMessage message = InspectMessage(received[0], files.PathOf("out"));
    ASSERT_TRUE(message.ok);
    EXPECT_EQ(message.subject, "Over TLS");
    ASSERT_EQ(message.parts.size(), 1u);
    EXPECT_EQ(message.parts[0].bytes, std::string("\x00\x01\xFF binary", 10));
    EXPECT_TRUE(LogHas(smtp, "TLS: TLSv1.")) << "no TLS line in the log";
    const std::vector<std::string> log = LinesOf(smtp.Log());
    const std::string tlsLine = *std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("TLS: ", 0) == 0; });
    EXPECT_NE(tlsLine.find("CN=localhost"), std::string::npos) << tlsLine;
    // ", verified" is 10 characters long. The comma belongs to the check: a line ending in "not
    // verified" would not match.
    EXPECT_EQ(tlsLine.substr(tlsLine.size() - 10), ", verified") << tlsLine;
    if (c.security == tsStartTLS) {
      // RFC 3207: EHLO again after the handshake, and nothing else in between.
      const auto tls = std::find(log.begin(), log.end(), tlsLine);
      ASSERT_NE(tls, log.end());
      // The log lines on either side of the TLS line show the order: the server's 220 directly
      // before it, the new EHLO directly after it.
      EXPECT_EQ(*(tls - 1), "220 Ready to start TLS");
      EXPECT_EQ((tls + 1)->rfind("EHLO ", 0), 0u);
    }
  }
}

// The same component sends twice to the same server, first with checks on and then off, so the
// certificate check alone decides between failure and delivery.
TEST(TlsSession, EachCertificateFaultFailsWithItsReasonAndPassesWithChecksOff) {
  ASSERT_FALSE(TestCertificateFolder().empty());
  const struct {
    const char* cert;
    const char* reason;
  } cases[] = {
      {"selfsigned", "TLS handshake failed: the certificate is not trusted"},
      {"unknown", "TLS handshake failed: the certificate is not trusted"},
      {"other", "TLS handshake failed: the certificate is for other.example, not localhost"},
      {"expired", "TLS handshake failed: the certificate has expired"},
      {"future", "TLS handshake failed: the certificate is not valid yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cert);
    RealSmtpServer server(TlsOptions("--tls", c.cert));
    ASSERT_TRUE(server.Ready());
    TSMTP smtp;
    SetMessage(smtp);
    smtp.SetServer(server.NamedServer());
    smtp.SetSecurity(tsImplicitTLS);
    EXPECT_EQ(RunSend(smtp), (Outcome{"ESocketError", c.reason}));
    // Here the short wait is expected to run out with nothing received.
    EXPECT_TRUE(server.WaitForMessages(1, 200).empty());

    smtp.SetVerifyCertificate(false);
    EXPECT_EQ(RunSend(smtp), Outcome{});
    EXPECT_TRUE(LogHas(smtp, "TLS: ")) << "no TLS line";
    EXPECT_NE(LinesOf(smtp.Log()).back(), "");
    bool marked = false;
    // Both texts must stand in the same line, so a remark elsewhere in the log does not count as
    // the mark on the TLS line.
    for (std::string_view line : smtp.Log())
      marked |= line.rfind("TLS: ", 0) == 0 && line.find("not verified (certificate checks are off)") != std::string::npos;
    EXPECT_TRUE(marked);
    // Exactly one message, although two sends were made: the refused one delivered nothing.
    EXPECT_EQ(server.WaitForMessages(1, 5000).size(), 1u);
  }
}

// aiosmtpd offers no REQUIRETLS: over a verified STARTTLS session the message
// still does not go, and with the checks off the checks are the reason.
TEST(TlsSession, RequireTlsSendsNothingWithoutTheExtensionOrWithoutTheChecks) {
  ASSERT_FALSE(TestCertificateFolder().empty());
  const struct {
    bool verify;
    const char* reason;
  } cases[] = {
      {true, "RequireTLS is set but the server does not offer REQUIRETLS; nothing was sent"},
      {false, "RequireTLS is set but the certificate checks are off; nothing was sent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    RealSmtpServer server(TlsOptions("--starttls", "localhost"));
    ASSERT_TRUE(server.Ready());
    TSMTP smtp;
    SetMessage(smtp);
    smtp.SetServer(server.NamedServer());
    smtp.SetVerifyCertificate(c.verify);
    smtp.SetRequireTLS(true);  // under tsAuto: STARTTLS
    EXPECT_EQ(RunSend(smtp), (Outcome{"EMailError", c.reason}));
    EXPECT_TRUE(LogHas(smtp, "TLS: TLSv1.")) << "the session did reach TLS";
    EXPECT_FALSE(LogHas(smtp, "MAIL FROM:"));
    EXPECT_TRUE(server.WaitForMessages(1, 200).empty());
  }
}

// A server that offers REQUIRETLS inside TLS: over a verified STARTTLS
// session MAIL FROM carries it and the message goes; the server received the
// parameter with the message.
TEST(TlsSession, RequireTlsGoesOnMailFromOverAVerifiedSession) {
  ASSERT_FALSE(TestCertificateFolder().empty());
  std::vector<std::string> options = TlsOptions("--starttls", "localhost");
  options.push_back("--offer-requiretls");
  RealSmtpServer server(options);
  ASSERT_TRUE(server.Ready());
  TSMTP smtp;
  SetMessage(smtp);
  smtp.SetServer(server.NamedServer());
  smtp.SetRequireTLS(true);
  EXPECT_EQ(RunSend(smtp), Outcome{});
  EXPECT_TRUE(LogHas(smtp, "TLS: TLSv1."));
  EXPECT_TRUE(LogHas(smtp, "MAIL FROM:<ann@site.example> REQUIRETLS"));
  ASSERT_EQ(server.WaitForMessages(1, 5000).size(), 1u);
  std::ifstream mail(server.Folder() + "/0001.mail");
  std::string parameters;
  std::getline(mail, parameters);
  EXPECT_EQ(parameters, "REQUIRETLS");
}

// The port is picked before the program starts because it has to appear among its arguments.
// Security level 0 is there because newer OpenSSL releases do not allow TLS 1.1 at higher levels.
TEST(TlsSession, ServerWithOnlyOldTlsVersionsIsRefused) {
  // openssl s_server answers a hello it cannot serve with an alert, as a real
  // old server does (the Python one just drops the connection).
  const std::uint16_t port = FreeLoopbackPort();
  BackgroundProgram server({"/usr/bin/openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port),
                            "-cert", TestCertificate("localhost.pem"), "-key", TestCertificate("localhost.key"),
                            "-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"},
                           port);
  ASSERT_TRUE(server.Ready());
  TSMTP smtp;
  SetMessage(smtp);
  smtp.SetServer("localhost:" + std::to_string(port));
  smtp.SetSecurity(tsImplicitTLS);
  EXPECT_EQ(RunSend(smtp),
            (Outcome{"ESocketError", "TLS handshake failed: the server offers no TLS version we accept (TLS 1.2 or later)"}));
}

// No security mode is set here, so the component chooses for itself. The first send has no login
// and stays plain.
TEST(TlsSession, AutomaticSecurityFollowsThePortAndTheLogin) {
  // Port 465 means TLS from the first byte; anything else stays the classic
  // plain dialogue, byte for byte, until a login asks for STARTTLS.
  RealSmtpServer plain;
  ASSERT_TRUE(plain.Ready());
  TSMTP smtp;
  SetMessage(smtp);
  smtp.SetServer(plain.Server());
  EXPECT_EQ(RunSend(smtp), Outcome{});
  const std::vector<std::string> log = LinesOf(smtp.Log());
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[1], "HELO site.example");
  EXPECT_FALSE(LogHas(smtp, "TLS: "));
  EXPECT_FALSE(LogHas(smtp, "EHLO"));

  // A user name alone changes the choice: the same server, which offers no STARTTLS, now makes the
  // send fail instead of getting the login in the clear.
  smtp.SetUserName("ann");
  EXPECT_EQ(RunSend(smtp).message, "the server does not offer STARTTLS");
}

// A pinned certificate is never met in plain text: under tsAuto it asks for
// STARTTLS, and a server without it gets nothing.
TEST(TlsSession, APinnedCertificateAsksForTlsInAutomaticMode) {
  RealSmtpServer plain;
  ASSERT_TRUE(plain.Ready());
  TSMTP smtp;
  SetMessage(smtp);
  smtp.SetServer(plain.Server());
  smtp.SetCertificateFingerprint("SHA256:" + std::string(64, '0'));
  EXPECT_EQ(RunSend(smtp).message, "the server does not offer STARTTLS");
  EXPECT_FALSE(LogHas(smtp, "MAIL FROM"));
}

// The longer timeout sets the two endings apart: a client that missed the end of TLS would wait it
// out and report a timeout instead of a closed connection.
TEST(TlsSession, AServerEndingTlsMidSessionIsAClosedConnectionAtOnce) {
  RealSmtpServer server({"--tls", TestCertificate("localhost.pem"), TestCertificate("localhost.key"), "--close-at-mail"});
  ASSERT_TRUE(server.Ready());
  TSMTP smtp;
  SetMessage(smtp);
  smtp.SetTimeOut(30);
  smtp.SetServer(server.NamedServer());
  smtp.SetSecurity(tsImplicitTLS);
  EXPECT_EQ(RunSend(smtp), (Outcome{"ESocketError", "Connection closed by the server"}));
}

}  // namespace
}  // namespace smtpqel::testing_support
