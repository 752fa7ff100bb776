// What OpenSSL reports, turned into the words the session log and a user
// see: the reason a handshake or record failed, and the certificate's facts.
// Only texts: no OpenSSL type leaves platform/posix/.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

#include "platform/CertificateNames.h"
#include "platform/SecureChannel.h"

namespace smtpqel::platform::posix {

// The reason a certificate check failed (an X509_V_ERR_* code); leaf is the
// server's certificate (may be null), hostName what it had to be for.
std::string CertificateFailureText(long verifyResult, X509* leaf, const std::string& hostName);

// The reason a TLS call failed, from the first error OpenSSL queued on this
// thread (0 when none): a refused version, an answer that is not TLS, an alert
// from the server, or OpenSSL's own reason.
std::string LibraryFailureText(unsigned long error);

// Which cause LibraryFailureText describes: a refused version, bytes that are
// not TLS, or another.
TlsFailure LibraryFailureKind(unsigned long error);

// Whether a verification error is about the chain alone (no trusted root
// reached), the one check a pinned digest stands in for.
bool IsChainError(long verifyResult);

// The certificate's SHA-256 over its DER bytes, 32 bytes; empty on failure.
std::string Sha256Of(X509* cert);

// Fills the certificate's part of facts (subject, issuer, dates, names, digest).
void DescribeCertificate(X509* cert, TlsFacts& facts);

// The names a certificate carries, for CertificateIsFor.
CertificateNameList CertificateNamesOf(X509* cert);

// A name as one line, most specific part first ("CN=localhost, O=Example").
std::string OneLineName(const X509_NAME* name);

// A validity date as "2026-01-31 12:00:00 UTC"; empty when unreadable.
std::string UtcTime(const ASN1_TIME* time);

}  // namespace smtpqel::platform::posix
