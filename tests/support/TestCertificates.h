// The certificates of the TLS tests, made once per build folder by
// tests/support/make-test-certs (which names every file it makes).
#pragma once

#include <string>

namespace smtpqel::testing_support {

// The folder holding the test certificates, made on first use; empty when the
// script failed.
std::string TestCertificateFolder();
// A file in that folder: "ca.pem", "localhost.pem", "localhost.key"...
std::string TestCertificate(const std::string& name);

}  // namespace smtpqel::testing_support
