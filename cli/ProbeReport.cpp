#include "cli/ProbeReport.h"

#include <ctime>
#include <vector>

#include "cli/TerminalText.h"
#include "smtp/CertificateFingerprint.h"

namespace smtpqel::cli {
namespace {

std::string Joined(const std::vector<std::string>& words, const std::string& none) {
  if (words.empty()) return none;
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
  return text;
}

std::string ModeName(TSecurity security) {
  switch (security) {
    case tsImplicitTLS:
      return "TLS from the first byte";
    case tsStartTLS:
      return "STARTTLS";
    default:
      return "no TLS";
  }
}

std::string SizeText(std::uint64_t octets) {
  if (octets == 0) return "none given";
  constexpr std::uint64_t kMiB = 1 << 20;
  std::string text = std::to_string(octets) + " octets";
  // The division drops the remainder: 10240000 octets show as 9 MiB. Below 1 MiB the bracket is
  // left out, as it would say 0.
  if (octets >= kMiB) text += " (" + std::to_string(octets / kMiB) + " MiB)";
  return text;
}

// "DNS:mail.example.com, IP:192.0.2.1", as OpenSSL lists subjectAltName.
std::string AltNames(const platform::CertificateNameList& names) {
  std::vector<std::string> entries;
  for (const std::string& dns : names.dnsNames) entries.push_back("DNS:" + dns);
  for (const platform::NetAddress& ip : names.ipAddresses) entries.push_back("IP:" + ip.Text());
  if (names.commonName.empty()) return Joined(entries, "none");
  return Joined(entries, "none (the common name " + names.commonName + " does not count)");
}

std::string Validity(const platform::TlsFacts& tls, std::int64_t now) {
  std::string text = tls.notBefore + " to " + tls.notAfter;
  if (!tls.haveCertificate) return text;
  if (now < tls.notBeforeSeconds) return text + " (not valid yet)";
  if (now > tls.notAfterSeconds) return text + " (expired)";
  return text;
}

std::string Verification(const TProbeFacts& facts, bool certificateChecksOff) {
  const auto& tls = facts.tls;
  if (tls.verified && tls.pinned) return "yes (pinned fingerprint matches, name matches)";
  if (tls.verified) return "yes (trusted chain, name matches)";
  if (certificateChecksOff) return "not checked (--insecure)";
  if (!facts.certificateRefusal.empty()) return "no (" + facts.certificateRefusal + ")";
  return "no";
}

}  // namespace

std::string ProbeReport(const TProbeFacts& facts, bool certificateChecksOff) {
  return ProbeReport(facts, certificateChecksOff, static_cast<std::int64_t>(std::time(nullptr)));
}

std::string ProbeReport(const TProbeFacts& facts, bool certificateChecksOff, std::int64_t now) {
  std::string out;
  if (!facts.connected) return out;
  // Every value may come from the server: shown terminal-safe.
  auto line = [&out](const std::string& label, const std::string& value) {
    out += label + ": " + TerminalSafe(value) + "\n";
  };
  line("mode", ModeName(facts.security) + (facts.port ? " on port " + std::to_string(facts.port) : ""));
  for (const std::string& greeting : facts.greeting) line("greeting", greeting);
  if (!facts.greeting.empty()) line("extensions", Joined(facts.extensions, "none (EHLO gave only its greeting line)"));
  const auto& tls = facts.tls;
  if (facts.tlsOpen || tls.haveCertificate) {
    if (facts.tlsOpen) line("TLS", tls.protocol + (tls.cipher.empty() ? "" : ", " + tls.cipher));
    line("certificate subject", tls.subject);
    line("certificate issuer", tls.issuer);
    if (tls.haveCertificate) line("certificate names", AltNames(tls.names));
    if (!tls.notBefore.empty() || !tls.notAfter.empty()) line("certificate valid", Validity(tls, now));
    if (!tls.sha256.empty()) line("certificate fingerprint", CertificateFingerprintText(tls.sha256));
    line("certificate verified", Verification(facts, certificateChecksOff));
    if (facts.tlsOpen && facts.security == tsStartTLS) line("extensions after TLS", Joined(facts.tlsExtensions, "none"));
  }
  if (!facts.greeting.empty()) {
    // What the last EHLO offered: after STARTTLS that is the list that counts.
    line("login methods", Joined(facts.loginMethods, facts.tlsOpen ? "none offered" : "none offered (without TLS)"));
    line("size limit", SizeText(facts.sizeLimit));
  }
  return out;
}

std::string PortModeAdvice(const TProbeFacts& facts, ProbeEnd end) {
  const std::string port = std::to_string(facts.port);
  if (facts.security == tsImplicitTLS) {
    // Only a peer that did not answer in TLS points to the wrong mode; a timeout or other failure
    // here gives no advice.
    if (end == ProbeEnd::NotTls) return "port " + port + " speaks plain SMTP first: use --tls starttls (or --tls none)";
    return {};
  }
  // Nothing came before the greeting, or what came was not SMTP: a server that
  // waits for a TLS ClientHello stays silent or answers our EHLO with an alert.
  const bool noGreeting = facts.connected && facts.greeting.empty();
  // The other endings, such as a refused certificate, say nothing about the mode, so they get no
  // advice even without a greeting.
  if (noGreeting && (end == ProbeEnd::TimedOut || end == ProbeEnd::Garbled || end == ProbeEnd::NotTls)) {
    if (facts.port == 465) return "port 465 expects TLS from the first byte: use --tls tls";
    return "port " + port + " gave no SMTP greeting: if it expects TLS from the first byte (as 465 does), use --tls tls";
  }
  return {};
}

}  // namespace smtpqel::cli
