/*
 * Runs the certificate script through bash at first use and builds paths below the folder it
 * filled.
 */
#include "support/TestCertificates.h"

#ifndef _WIN32

#include <cstdlib>
#include <filesystem>

namespace smtpqel::testing_support {

std::string TestCertificateFolder() {
  // The static local runs the script once per process; a failure is kept as an empty string, so
  // later calls do not try again.
  static const std::string folder = [] {
    const std::string target = std::string(SMTPQEL_BINARY_DIR) + "/test-certs";
    const std::string command =
        "bash '" + std::string(SMTPQEL_SOURCE_DIR) + "/tests/support/make-test-certs' '" + target + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? target : std::string();
  }();
  return folder;
}

std::string TestCertificate(const std::string& name) { return TestCertificateFolder() + "/" + name; }

}  // namespace smtpqel::testing_support

#endif  // _WIN32
