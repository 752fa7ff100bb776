// The server certificate as Schannel hands it over: the check we make by hand
// after the handshake, and the facts the session log shows.
#pragma once

#include <string>
#include <vector>

#include "platform/SecureChannel.h"
#include "platform/win32/SecurityHeaders.h"

namespace smtpqel::platform {

// Why the certificate (with the intermediates the server sent, which Schannel
// keeps in its store) must not be trusted for hostName, in the words of
// FailureText; empty when the chain ends at a trusted root, every link is in
// its validity period and the name matches.
std::string CertificateRefusal(PCCERT_CONTEXT certificate, const std::string& hostName);

// The names the certificate is for: its DNS subjectAltNames, else its common name.
std::vector<std::string> CertificateNames(PCCERT_CONTEXT certificate);

// Fills the subject, issuer and validity dates of facts.
void DescribeCertificate(PCCERT_CONTEXT certificate, TlsFacts& facts);

}  // namespace smtpqel::platform
