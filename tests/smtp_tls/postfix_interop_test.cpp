// Interop with a real Postfix (tests/support/private-postfix): whole sends
// over STARTTLS and over TLS from the first byte, through the component and
// through the command line, with the test CA trusted and an attachment
// larger than a TLS record. Postfix discards what it accepts; its maillog is
// the receiving side's account: the message arrived, its size, that the
// session was encrypted and which commands it saw.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/PrivatePostfix.h"
#include "support/TestCertificates.h"
#include "tests/smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

constexpr std::size_t kAttachmentBytes = 256 * 1024;  // sixteen TLS records and more
constexpr int kDeliveryWaitMs = 10000;

std::string RandomBytes(std::size_t n) {
  std::mt19937 random(20261218);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// What the Base64 lines of an attachment of n bytes weigh at least.
long Base64Size(std::size_t n) { return static_cast<long>(4 * ((n + 2) / 3)); }

bool SessionHas(const PrivatePostfix::Delivery& d, const std::string& text) {
  return std::any_of(d.session.begin(), d.session.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class PostfixInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (postfix_.Unavailable()) GTEST_SKIP() << "no private Postfix on this machine: " << postfix_.Problem();
    ASSERT_TRUE(postfix_.Ready()) << postfix_.Problem();
    ASSERT_FALSE(TestCertificateFolder().empty());
  }

  // The one delivery to recipient, with its encrypted session and the
  // commands Postfix counted in it.
  void ExpectOneEncryptedDelivery(const std::string& recipient, const std::string& commands) {
    const auto deliveries = postfix_.WaitForDeliveries(recipient, 1, kDeliveryWaitMs);
    ASSERT_EQ(deliveries.size(), 1u) << "no discarded delivery to " << recipient << " in the maillog";
    const PrivatePostfix::Delivery& d = deliveries[0];
    EXPECT_GT(d.size, Base64Size(kAttachmentBytes)) << "the message arrived cut short";
    EXPECT_TRUE(SessionHas(d, "TLS connection established from localhost[127.0.0.1]: TLSv1.")) << Joined(d.session);
    EXPECT_TRUE(SessionHas(d, "disconnect from localhost[127.0.0.1] " + commands)) << Joined(d.session);
  }

  // smtp aimed at Postfix's STARTTLS port, trusting the test CA, from Ann.
  void AimAtStartTls(TSMTP& smtp, std::int32_t timeOut) const {
    smtp.SetTimeOut(timeOut);
    smtp.SetServer(postfix_.StartTlsServer());
    smtp.SetSecurity(tsStartTLS);
    smtp.SetCAFile(TestCertificate("ca.pem"));
    smtp.SetFrom("Ann|ann@site.example");
  }

  PrivatePostfix postfix_;
  TempFolder files_{"postfix_interop"};
};

TEST_F(PostfixInterop, ComponentDeliversOverStartTlsAndImplicitTlsWithAVerifiedCertificate) {
  const std::string attachment = files_.Write("data.bin", RandomBytes(kAttachmentBytes));
  const struct {
    TSecurity security;
    std::string server, recipient, commands;
  } cases[] = {
      // RFC 3207: EHLO again once TLS is up, so Postfix counts two.
      {tsStartTLS, postfix_.StartTlsServer(), "starttls@example.org",
       "ehlo=2 starttls=1 mail=1 rcpt=1 data=1 quit=1"},
      {tsImplicitTLS, postfix_.TlsServer(), "tls@example.org", "ehlo=1 mail=1 rcpt=1 data=1 quit=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recipient);
    TSMTP smtp;
    smtp.SetTimeOut(10);
    smtp.SetServer(c.server);
    smtp.SetSecurity(c.security);
    smtp.SetCAFile(TestCertificate("ca.pem"));
    smtp.SetFrom("Ann|ann@site.example");
    smtp.SetRecipient("Bob|" + c.recipient);
    smtp.SetSubject("Through Postfix");
    smtp.Body().Add("Hello through Postfix.");
    smtp.Attachments().Add(attachment);
    ASSERT_EQ(RunSend(smtp), Outcome{});

    const std::vector<std::string> log = LinesOf(smtp.Log());
    const auto tls = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("TLS: TLSv1.", 0) == 0; });
    ASSERT_NE(tls, log.end()) << "no TLS line in the log:\n" << Joined(log);
    EXPECT_NE(tls->find("CN=localhost"), std::string::npos) << *tls;
    EXPECT_TRUE(tls->ends_with(", verified")) << *tls;
    if (c.security == tsStartTLS) {
      ASSERT_NE(tls, log.begin());
      EXPECT_EQ((tls - 1)->rfind("220 ", 0), 0u) << "the TLS line does not follow the 220 to STARTTLS:\n" << Joined(log);
      ASSERT_NE(tls + 1, log.end());
      EXPECT_EQ((tls + 1)->rfind("EHLO ", 0), 0u) << "no EHLO right after the handshake:\n" << Joined(log);
    }
    ExpectOneEncryptedDelivery(c.recipient, c.commands);
  }
}

TEST_F(PostfixInterop, CommandLineDeliversOverStartTls) {
  const std::string attachment = files_.Write("data.bin", RandomBytes(kAttachmentBytes));
  const std::string command = std::string("'") + SMTPQEL_CLI_PATH + "' --server " + postfix_.StartTlsServer() +
                              " --tls starttls --cacert '" + TestCertificate("ca.pem") +
                              "' --from ann@site.example --to cli@example.org --subject 'Through Postfix'"
                              " --body 'Hello through Postfix.' --attach '" + attachment + "' -v 2>&1 </dev/null";
  std::string transcript;
  FILE* run = ::popen(command.c_str(), "r");
  ASSERT_NE(run, nullptr);
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, run)) > 0;) transcript.append(chunk, got);
  const int status = ::pclose(run);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << transcript;
  EXPECT_NE(transcript.find(", verified"), std::string::npos) << transcript;
  // The command line spares round trips: the message goes as one BDAT chunk.
  ExpectOneEncryptedDelivery("cli@example.org", "ehlo=2 starttls=1 mail=1 rcpt=1 bdat=1 quit=1");
}

// Postfix offers PIPELINING and CHUNKING: a session that spares round trips
// sends the message as one BDAT chunk, which Postfix counts and takes whole,
// as large as the same message sent with DATA.
TEST_F(PostfixInterop, ASessionThatSparesRoundTripsSendsOneChunkPostfixTakesWhole) {
  const std::string attachment = files_.Write("data.bin", RandomBytes(kAttachmentBytes));
  const struct {
    bool spare;
    std::string recipient, commands;
  } cases[] = {
      {false, "dat@example.org", "ehlo=2 starttls=1 mail=1 rcpt=2 data=1 quit=1"},
      {true, "bdt@example.org", "ehlo=2 starttls=1 mail=1 rcpt=2 bdat=1 quit=1"},
  };
  long sizes[2] = {0, 0};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.recipient);
    TSMTP smtp;
    AimAtStartTls(smtp, 10);
    smtp.SetRecipient("Bob|" + c.recipient + ";Cy|cy@example.org");
    smtp.SetSubject("Through Postfix");
    smtp.Body().Add(".a line that DATA stuffs and a chunk does not");
    smtp.Attachments().Add(attachment);
    smtp.SetPipelining(true);
    smtp.SetSpareRoundTrips(c.spare);
    smtp.SetAllowRefusedRecipients(true);
    ASSERT_EQ(RunSend(smtp), Outcome{});
    const auto deliveries = postfix_.WaitForDeliveries(c.recipient, 1, kDeliveryWaitMs);
    ASSERT_EQ(deliveries.size(), 1u) << "no discarded delivery to " << c.recipient << " in the maillog";
    EXPECT_TRUE(SessionHas(deliveries[0], "disconnect from localhost[127.0.0.1] " + c.commands))
        << Joined(deliveries[0].session);
    sizes[i] = deliveries[0].size;
  }
  EXPECT_GT(sizes[1], Base64Size(kAttachmentBytes));
  // Byte for byte the same message: Postfix's own Received lines (queue id,
  // time, a recipient of the same length) weigh the same, and a stray or a
  // missing "." would show as one byte.
  EXPECT_EQ(sizes[1], sizes[0]) << sizes[0] << " with DATA, " << sizes[1] << " with BDAT";
}

// What strict servers refused before: a 300-recipient To line never folded, a
// long Subject, a body line over 998 octets. Postfix here forbids bare line
// feeds and addresses outside angle brackets, and counts every recipient.
TEST_F(PostfixInterop, AStrictPostfixTakesLongListsLongSubjectsAndLongBodyLines) {
  std::string recipients;
  for (int i = 0; i < 300; ++i) recipients += (i ? "," : "") + std::string("Reader ") + std::to_string(i) + "|r" + std::to_string(i) + "@example.org";
  TSMTP smtp;
  AimAtStartTls(smtp, 30);
  smtp.SetRecipient(recipients);
  smtp.SetSubject(std::string(3000, 'S'));
  smtp.Body().Add("short line");
  smtp.Body().Add(std::string(5000, 'b') + " end");
  ASSERT_EQ(RunSend(smtp), Outcome{});
  const auto deliveries = postfix_.WaitForDeliveries("r299@example.org", 1, kDeliveryWaitMs);
  ASSERT_EQ(deliveries.size(), 1u) << "the last of 300 recipients got nothing";
  EXPECT_TRUE(SessionHas(deliveries[0], "rcpt=300")) << Joined(deliveries[0].session);
}

// The extensions Postfix offers beside TLS: an international recipient goes
// as UTF-8 with SMTPUTF8 (Postfix logs the address as it came), and a message
// asking for a success notification makes Postfix's bounce daemon send the
// sender one, which is the receiving side's word that NOTIFY= reached it.
TEST_F(PostfixInterop, PostfixTakesAnInternationalRecipientAndADeliveryNotificationRequest) {
  const std::string recipient = "j\xC3\xB6rg@b\xC3\xBC" "cher.example";
  TSMTP smtp;
  smtp.SetTimeOut(10);
  smtp.SetServer(postfix_.StartTlsServer());
  smtp.SetSecurity(tsStartTLS);
  smtp.SetCAFile(TestCertificate("ca.pem"));
  smtp.SetFrom("Ann|ann@site.example");
  smtp.SetRecipient(recipient);
  smtp.SetSubject("Gr\xC3\xBC\xC3\x9F" "e");
  smtp.Body().Add("Hallo, J\xC3\xB6rg.");
  smtp.SetDsnNotify("success,failure");
  smtp.SetDsnReturn("headers");
  smtp.SetDsnEnvelopeId("run 1+");
  ASSERT_EQ(RunSend(smtp), Outcome{});
  const std::string log = Joined(LinesOf(smtp.Log()));
  EXPECT_NE(log.find("MAIL FROM:<ann@site.example> SMTPUTF8 BODY=8BITMIME RET=HDRS ENVID=run+201+2B"), std::string::npos) << log;
  EXPECT_NE(log.find("RCPT TO:<" + recipient + "> NOTIFY=SUCCESS,FAILURE"), std::string::npos) << log;

  const auto deliveries = postfix_.WaitForDeliveries(recipient, 1, kDeliveryWaitMs);
  ASSERT_EQ(deliveries.size(), 1u) << "Postfix discarded nothing for the UTF-8 address";
  const auto& lines = deliveries[0].queueLines;
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("postfix/bounce") != std::string::npos && l.find("sender delivery status notification") != std::string::npos;
  })) << "no success notification for the message:\n" << Joined(lines);
}

}  // namespace
}  // namespace smtpqel::testing_support
