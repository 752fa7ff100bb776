// The two message choices: how attachments go and which character set the
// text uses. Kept apart from the message and the session so that the pure
// formatting code can use them alone.
#pragma once

#include <cstdint>
#include <string_view>

namespace smtpqel {

// How attachments are encoded and whether MIME headers are sent.
enum TEncoding : std::uint8_t { etUU = 0, etMIME = 1 };
// Character set of the body (and, beyond ASCII, of Subject and display names).
enum TCharSet : std::uint8_t { csUSASCII = 0, csISO8859 = 1, csUTF8 = 2 };

// The MIME name of a character set: "us-ascii", "iso-8859-1" or "utf-8".
constexpr std::string_view CharSetName(TCharSet charSet) {
  switch (charSet) {
    case csISO8859: return "iso-8859-1";
    case csUTF8: return "utf-8";
    default: return "us-ascii";
  }
}

}  // namespace smtpqel
