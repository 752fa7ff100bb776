// The lines the component writes into the session log besides commands and
// replies. Readers of the log (the failure words, the command line's echo)
// recognise them by these prefixes only.
#pragma once

#include <string_view>

namespace smtpqel {

// Follows a finished TLS handshake: protocol, cipher, subject, issuer.
constexpr std::string_view kTlsFactsPrefix = "TLS: ";
// Ends the log of a failed session, followed by the failure's message.
constexpr std::string_view kFailurePrefix = "Error: ";

constexpr bool StartsWith(std::string_view line, std::string_view prefix) noexcept {
  return line.substr(0, prefix.size()) == prefix;
}

}  // namespace smtpqel
