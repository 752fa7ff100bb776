// What smtpqel prints for --help and --version. The manual, docs/smtpqel.1.md,
// says the same at length.
#pragma once

#include <string>

namespace smtpqel::cli {

// The short manual: synopsis, options, exit statuses, two examples.
const std::string& HelpText();
// One line: the program name and version.
std::string VersionText();

}  // namespace smtpqel::cli
