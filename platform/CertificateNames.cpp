#include "platform/CertificateNames.h"

namespace smtpqel::platform {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// One trailing dot marks a fully qualified name and changes nothing.
std::string_view WithoutRootDot(std::string_view name) {
  if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);
  return name;
}

// "*.example.com" for "mail.example.com": the star is the whole first label,
// nothing else in the entry is a star, and at least two labels follow it
// (so "*.com" covers nothing).
bool WildcardMatches(std::string_view host, std::string_view pattern) {
  if (pattern.size() < 3 || pattern[0] != '*' || pattern[1] != '.') return false;
  const std::string_view rest = pattern.substr(1);  // ".example.com"
  if (rest.find('*') != std::string_view::npos) return false;
  const std::size_t labelEnd = rest.find('.', 1);
  if (labelEnd == std::string_view::npos || labelEnd + 1 >= rest.size()) return false;
  const std::size_t hostDot = host.find('.');
  if (hostDot == 0 || hostDot == std::string_view::npos) return false;
  return EqualIgnoringCase(host.substr(hostDot), rest);
}

bool DnsNameMatches(std::string_view host, std::string_view entry) {
  host = WithoutRootDot(host);
  entry = WithoutRootDot(entry);
  if (host.empty() || entry.empty()) return false;
  if (entry.find('*') != std::string_view::npos) return WildcardMatches(host, entry);
  return EqualIgnoringCase(host, entry);
}

// The certificate's bytes are the server's to choose: a log line shows them
// only as printable characters.
std::string Printable(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    shown += (byte < 0x20 || byte == 0x7f) ? '?' : c;
  }
  return shown;
}

std::string NamesText(const CertificateNameList& names) {
  std::string text;
  auto add = [&text](const std::string& name) { text += (text.empty() ? "" : ", ") + name; };
  for (const std::string& name : names.dnsNames) {
    if (name.empty()) continue;
    add(ParseNetAddress(name) ? Printable(name) + " (as a name, not an address)" : Printable(name));
  }
  for (const NetAddress& address : names.ipAddresses) add(address.Text());
  if (!text.empty()) return text;
  if (!names.commonName.empty())
    return "no name in a subjectAltName (its common name " + Printable(names.commonName) + " is not used)";
  return "no name";
}

}  // namespace

bool CertificateIsFor(std::string_view host, const CertificateNameList& names) {
  if (const std::optional<NetAddress> address = ParseNetAddress(host)) {
    for (const NetAddress& entry : names.ipAddresses)
      if (entry == *address) return true;
    return false;
  }
  for (const std::string& entry : names.dnsNames)
    if (DnsNameMatches(host, entry)) return true;
  return false;
}

std::string NameMismatchText(std::string_view host, const CertificateNameList& names) {
  return "the certificate is for " + NamesText(names) + ", not " + Printable(host);
}

}  // namespace smtpqel::platform
