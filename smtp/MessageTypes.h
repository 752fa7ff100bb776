// The two message choices of the SMTP component, kept apart from the component
// so that the pure formatting code can use them without the transport.
#pragma once

#include <cstdint>
#include <string_view>

namespace smtpqel {

// How attachments are encoded and whether MIME headers are sent.
enum TEncoding : std::uint8_t { etUU = 0, etMIME = 1 };
// Character set of the body (and, beyond ASCII, of Subject and display names).
enum TCharSet : std::uint8_t { csUSASCII = 0, csISO8859 = 1, csUTF8 = 2 };

// How the session is protected (RFC 3207, RFC 8314). tsAuto: implicit TLS on
// port 465, STARTTLS required when a login is asked for, otherwise none.
enum TSecurity : std::uint8_t { tsAuto = 0, tsNone = 1, tsStartTLS = 2, tsImplicitTLS = 3 };

// The MIME name of a character set: "us-ascii", "iso-8859-1" or "utf-8".
constexpr std::string_view CharSetName(TCharSet charSet) {
  switch (charSet) {
    case csISO8859: return "iso-8859-1";
    case csUTF8: return "utf-8";
    default: return "us-ascii";
  }
}

}  // namespace smtpqel
