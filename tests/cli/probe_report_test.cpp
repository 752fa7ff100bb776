// What --probe prints and when it says the mode does not fit the port.
#include <gtest/gtest.h>

#include "cli/ProbeReport.h"

namespace smtpqel::cli {
namespace {

// Fills in records of what a probe learned and compares the printed report, or the advice about
// the port, with the exact text wanted. StartTlsFacts is the full record of a STARTTLS session
// that went well; tests copy it and change the fields they are about, and WithCertificate adds a
// certificate's names, dates in seconds and fingerprint to it. Nothing here connects to a server,
// and the tests that judge dates pass the time in, so their results do not depend on the clock.
TProbeFacts StartTlsFacts() {
  TProbeFacts f;
  f.security = tsStartTLS;
  f.port = 587;
  f.connected = f.tlsStarted = f.tlsOpen = true;
  f.greeting = {"220 mail.example ESMTP"};
  f.extensions = {"SIZE 33554432", "8BITMIME", "STARTTLS"};
  f.tls = {"TLSv1.3", "TLS_AES_256_GCM_SHA384", "CN=mail.example", "CN=Test CA", "2026-01-01 00:00:00 UTC",
           "2027-01-01 00:00:00 UTC", true};
  f.tlsExtensions = {"SIZE 33554432", "8BITMIME", "AUTH LOGIN PLAIN"};
  f.loginMethods = {"LOGIN", "PLAIN"};
  f.sizeLimit = 33554432;
  return f;
}

TEST(ProbeReport, AStartTlsServerWithEveryFact) {
  // This record sets no names, seconds or fingerprint, so no lines for them are expected. The size
  // line gives 33554432 / 1048576 = 32 MiB. Extensions are listed twice because a server answers
  // EHLO again inside TLS, here adding AUTH.
  EXPECT_EQ(ProbeReport(StartTlsFacts(), false),
            "mode: STARTTLS on port 587\n"
            "greeting: 220 mail.example ESMTP\n"
            "extensions: SIZE 33554432, 8BITMIME, STARTTLS\n"
            "TLS: TLSv1.3, TLS_AES_256_GCM_SHA384\n"
            "certificate subject: CN=mail.example\n"
            "certificate issuer: CN=Test CA\n"
            "certificate valid: 2026-01-01 00:00:00 UTC to 2027-01-01 00:00:00 UTC\n"
            "certificate verified: yes (trusted chain, name matches)\n"
            "extensions after TLS: SIZE 33554432, 8BITMIME, AUTH LOGIN PLAIN\n"
            "login methods: LOGIN, PLAIN\n"
            "size limit: 33554432 octets (32 MiB)\n");
}

TEST(ProbeReport, UncheckedCertificatesPlainServersAndHostileGreetings) {
  TProbeFacts f = StartTlsFacts();
  f.tls.verified = false;
  EXPECT_NE(ProbeReport(f, true).find("certificate verified: not checked (--insecure)\n"), std::string::npos);
  TProbeFacts plain;
  plain.connected = true;
  plain.port = 25;
  // Control bytes must reach the terminal as visible text: ESC (0x1b) is expected as ^[ and 0x07
  // as the four characters \x07, so a greeting cannot set the window title.
  plain.greeting = {"220 \x1b]0;owned\x07 hi"};
  EXPECT_EQ(ProbeReport(plain, false),
            "mode: no TLS on port 25\n"
            "greeting: 220 ^[]0;owned\\x07 hi\n"
            "extensions: none (EHLO gave only its greeting line)\n"
            "login methods: none offered (without TLS)\n"
            "size limit: none given\n");
  // Without a connection there is nothing to report, not even the mode line.
  EXPECT_EQ(ProbeReport(TProbeFacts{}, false), "");
}

TEST(ProbeReport, TheAdviceNamesTheModeThatFitsThePort) {
  // Connected but with an empty greeting: this is what the advice turns on. The case built from
  // StartTlsFacts also times out, but has a greeting and gets no advice.
  TProbeFacts silent;
  silent.connected = true;
  silent.security = tsStartTLS;
  silent.port = 465;
  // The same silence on a port with no fixed meaning gets the conditional wording, with 465 only
  // as an example.
  TProbeFacts silentOther = silent;
  silentOther.port = 2465;
  TProbeFacts implicitOnPlain;
  implicitOnPlain.connected = implicitOnPlain.tlsStarted = true;
  implicitOnPlain.security = tsImplicitTLS;
  implicitOnPlain.port = 587;
  // The end of the probe counts as much as the facts: implicitOnPlain gives advice for NotTls and
  // an empty string for Other.
  const struct {
    const char* name;
    TProbeFacts facts;
    ProbeEnd end;
    std::string advice;
  } cases[] = {
      {"STARTTLS on 465, silent", silent, ProbeEnd::TimedOut, "port 465 expects TLS from the first byte: use --tls tls"},
      {"STARTTLS on 465, garbage", silent, ProbeEnd::Garbled, "port 465 expects TLS from the first byte: use --tls tls"},
      {"silent other port", silentOther, ProbeEnd::TimedOut,
       "port 2465 gave no SMTP greeting: if it expects TLS from the first byte (as 465 does), use --tls tls"},
      {"implicit TLS on a plain port", implicitOnPlain, ProbeEnd::NotTls,
       "port 587 speaks plain SMTP first: use --tls starttls (or --tls none)"},
      {"implicit TLS, other failure", implicitOnPlain, ProbeEnd::Other, ""},
      {"a greeting came: no mix-up", StartTlsFacts(), ProbeEnd::TimedOut, ""},
      {"refused connection", TProbeFacts{}, ProbeEnd::Other, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PortModeAdvice(c.facts, c.end), c.advice) << c.name;
}

}  // namespace
}  // namespace smtpqel::cli

namespace smtpqel::cli {
namespace {

constexpr std::int64_t kJan2026 = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr std::int64_t kJan2027 = 1798761600;  // 2027-01-01 00:00:00 UTC

// What the handshake left of a certificate it refused (or took).
TProbeFacts WithCertificate(bool tlsOpen, const std::string& refusal) {
  TProbeFacts f = StartTlsFacts();
  f.tlsOpen = tlsOpen;
  // A certificate counts as verified only when the session opened and nothing was refused; tests
  // for --insecure clear the flag again themselves.
  f.tls.verified = tlsOpen && refusal.empty();
  if (!tlsOpen) {
    // The session ended in the handshake: nothing came after it.
    f.tls.protocol = f.tls.cipher = "";
    // Only what follows the handshake is cleared. The greeting and the first extension list stay,
    // since STARTTLS servers send them before TLS begins.
    f.tlsExtensions.clear();
    f.loginMethods.clear();
  }
  f.tls.haveCertificate = true;
  f.tls.notBeforeSeconds = kJan2026;
  f.tls.notAfterSeconds = kJan2027;
  f.tls.names.dnsNames = {"mail.example"};
  f.tls.names.ipAddresses = {*platform::ParseNetAddress("192.0.2.7")};
  // The length 4 is needed because the first byte is zero and would end a plain C string at once.
  // With 28 more bytes this makes the 32 bytes of a SHA-256 digest.
  f.tls.sha256 = std::string("\x00\x01\xab\xff", 4) + std::string(28, '\x10');
  f.certificateRefusal = refusal;
  return f;
}

// The digest from WithCertificate as the report writes it: upper-case hex pairs joined by colons,
// 00:01:AB:FF and then 10 for each of the other 28 bytes.
const char kFingerprintLine[] =
    "certificate fingerprint: SHA256:00:01:AB:FF:10:10:10:10:10:10:10:10:10:10:10:10:10:10:10:10:10:10:10:10:10:10:"
    "10:10:10:10:10:10\n";

// A certificate the handshake refused is shown whole, with why; its dates
// are judged against the clock given.
TEST(ProbeReport, ARefusedCertificateIsShownWithTheReason) {
  const TProbeFacts f = WithCertificate(false, "the certificate has expired");
  // One day (86400 seconds) after the end date, so the validity line ends in (expired). No TLS
  // line is expected, as the handshake left no protocol or cipher.
  EXPECT_EQ(ProbeReport(f, false, kJan2027 + 86400),
            std::string("mode: STARTTLS on port 587\n"
                        "greeting: 220 mail.example ESMTP\n"
                        "extensions: SIZE 33554432, 8BITMIME, STARTTLS\n"
                        "certificate subject: CN=mail.example\n"
                        "certificate issuer: CN=Test CA\n"
                        "certificate names: DNS:mail.example, IP:192.0.2.7\n"
                        "certificate valid: 2026-01-01 00:00:00 UTC to 2027-01-01 00:00:00 UTC (expired)\n") +
                kFingerprintLine +
                "certificate verified: no (the certificate has expired)\n"
                "login methods: none offered (without TLS)\n"
                "size limit: 33554432 octets (32 MiB)\n");
}

TEST(ProbeReport, TheValidityIsJudgedAtBothEnds) {
  // Both end dates still count as valid: one second before kJan2026 is not valid yet, kJan2026 and
  // kJan2027 themselves carry no remark, and one second after kJan2027 is expired. The line break
  // in each expected text matters, since it proves that no remark follows UTC.
  const struct {
    std::int64_t now;
    const char* validity;
  } cases[] = {
      {kJan2026 - 1, "2026-01-01 00:00:00 UTC to 2027-01-01 00:00:00 UTC (not valid yet)\n"},
      {kJan2026, "2026-01-01 00:00:00 UTC to 2027-01-01 00:00:00 UTC\n"},
      {kJan2027, "2027-01-01 00:00:00 UTC\n"},
      {kJan2027 + 1, "2027-01-01 00:00:00 UTC (expired)\n"},
  };
  // --insecure took the certificate: the dates still say what they are.
  const TProbeFacts f = WithCertificate(true, "");
  for (const auto& c : cases) {
    TProbeFacts unchecked = f;
    unchecked.tls.verified = false;
    const std::string report = ProbeReport(unchecked, true, c.now);
    EXPECT_NE(report.find(c.validity), std::string::npos) << c.now << "\n" << report;
    EXPECT_NE(report.find("certificate verified: not checked (--insecure)\n"), std::string::npos) << report;
  }
}

TEST(ProbeReport, APinnedCertificateAndOneWithoutNames) {
  TProbeFacts pinned = WithCertificate(true, "");
  // A pinned certificate still reads as verified, but the reason changes from a trusted chain to
  // the matching fingerprint.
  pinned.tls.pinned = true;
  const std::string report = ProbeReport(pinned, false, kJan2026 + 1);
  EXPECT_NE(report.find("TLS: TLSv1.3, TLS_AES_256_GCM_SHA384\n"), std::string::npos) << report;
  EXPECT_NE(report.find(kFingerprintLine), std::string::npos) << report;
  EXPECT_NE(report.find("certificate verified: yes (pinned fingerprint matches, name matches)\n"), std::string::npos)
      << report;
  TProbeFacts bare = WithCertificate(false, "the certificate is for no name in a subjectAltName");
  // Clears both the DNS names and the IP addresses, leaving the common name alone. The report must
  // name it and say that it does not count.
  bare.tls.names = {};
  bare.tls.names.commonName = "mail.example";
  EXPECT_NE(ProbeReport(bare, false, kJan2026 + 1)
                .find("certificate names: none (the common name mail.example does not count)\n"),
            std::string::npos);
}

}  // namespace
}  // namespace smtpqel::cli
