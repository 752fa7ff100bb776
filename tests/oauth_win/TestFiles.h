// What run-oauth-platform-tests hands the test program: the endpoints' ports
// and the folders of the certificates and signing keys, through the
// environment.
#pragma once

#include <string>

namespace smtpqel::tests {

// The port of one endpoint kind ("good", "wrongname", "expired", "unknownca").
unsigned short EndpointPort(const std::string& kind);
// "https://localhost:PORT" + path for that kind.
std::string EndpointUrl(const std::string& kind, const std::string& path);
// A file of the test certificates' folder (ca.pem ...) and of the keys' folder.
std::string CertFile(const std::string& name);
std::string KeyFile(const std::string& name);
// A file's bytes as they are.
std::string ReadWhole(const std::string& path);

// Puts the signing certificate (rsa.pfx) with its key in the current user's
// "My" store of the test prefix, as an administrator's import would; the
// text of what failed, empty when it is there.
std::string ImportSigningCertificate();
// "store:CurrentUser\My\" and the signing certificate's thumbprint.
std::string SigningCertificateLocation();

}  // namespace smtpqel::tests
