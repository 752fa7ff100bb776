// The server certificate as Schannel hands it over: the check we make by hand
// after the handshake, and the facts the session log shows.
#pragma once

#include <string>

#include "platform/CertificateNames.h"
#include "platform/SecureChannel.h"
#include "platform/win32/ExtraRoots.h"
#include "platform/win32/SecurityHeaders.h"

namespace smtpqel::platform {

// Why the certificate (with the intermediates the server sent, which Schannel
// keeps in its store) must not be trusted for hostName, in the words of
// FailureText; empty when the chain ends at a trusted root (the system's or
// one of extraRoots), every link is in its validity period and the
// certificate is for hostName by the rules of CertificateNames.h. With a
// pinned digest (32 bytes; TlsSettings::pinnedSha256) a certificate with
// another digest is refused, and one with it needs no trusted root.
std::string CertificateRefusal(PCCERT_CONTEXT certificate, const std::string& hostName, const ExtraRoots& extraRoots,
                               const std::string& pinnedSha256);

// The SHA-256 of the certificate's DER bytes, 32 bytes; empty on failure.
std::string Sha256Of(PCCERT_CONTEXT certificate);

// The names the certificate carries, for CertificateIsFor.
CertificateNameList CertificateNamesOf(PCCERT_CONTEXT certificate);

// Fills the certificate's part of facts (subject, issuer, dates, names, digest).
void DescribeCertificate(PCCERT_CONTEXT certificate, TlsFacts& facts);

}  // namespace smtpqel::platform
