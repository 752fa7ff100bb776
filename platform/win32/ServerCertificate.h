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
// certificate is for hostName by the rules of CertificateNames.h.
std::string CertificateRefusal(PCCERT_CONTEXT certificate, const std::string& hostName, const ExtraRoots& extraRoots);

// The names the certificate carries, for CertificateIsFor.
CertificateNameList CertificateNamesOf(PCCERT_CONTEXT certificate);

// Fills the subject, issuer and validity dates of facts.
void DescribeCertificate(PCCERT_CONTEXT certificate, TlsFacts& facts);

}  // namespace smtpqel::platform
