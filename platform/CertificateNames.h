// Whether a server certificate is for the host the user named, by the rules
// of RFC 6125 (and RFC 9525, which replaced it): only the subjectAltName
// counts, never the common name; a DNS name matches a host name, case aside;
// a wildcard is only the whole left-most label ("*.example.com", never
// "f*.example.com" or "www.*.com") and stands for exactly one label; an IP
// address matches only an IP address entry, compared as an address. Both TLS
// back ends read the names out of the certificate and decide here, so they
// accept and refuse the same certificates and say so in the same words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/NetAddress.h"

namespace smtpqel::platform {

// The names a certificate carries, as its back end read them.
struct CertificateNameList {
  std::vector<std::string> dnsNames;     // dNSName entries, bytes as they are
  std::vector<NetAddress> ipAddresses;   // iPAddress entries of 4 or 16 bytes
  std::string commonName;                // the subject's CN: only to say it does not count
};

// True when one entry of names is for host (a host name, or an address in
// the forms ParseNetAddress reads).
bool CertificateIsFor(std::string_view host, const CertificateNameList& names);

// What FailureText says when CertificateIsFor is false: "the certificate is
// for other.example, 192.0.2.1, not mail.example.com". A DNS entry that reads
// as an address is marked as a name, and a certificate without entries says
// that its common name is not used, so the text never reads as a match.
std::string NameMismatchText(std::string_view host, const CertificateNameList& names);

}  // namespace smtpqel::platform
