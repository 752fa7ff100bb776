// What smtpqel prints for --help and --version. The manual, smtpqel(1) (made
// from docs/smtpqel.1.md), says the same at length.
#pragma once

#include <string>

namespace smtpqel::cli {

// The short manual: synopsis, options, exit statuses, two examples.
const std::string& HelpText();
// The program name and version, then the TLS library and its version.
std::string VersionText();

}  // namespace smtpqel::cli
