// Addresses beyond ASCII (RFC 6531, 6532). A server that offers SMTPUTF8
// takes them as UTF-8 in the envelope and the header fields alike; for one
// that does not, the domain can still go as A-labels, but a local part
// beyond ASCII has no ASCII form at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace smtpqel {

// True when every byte of text is below 128.
bool IsAsciiText(std::string_view text) noexcept;

// The local part and the domain of an address: split at the last "@" (a
// quoted local part may hold one of its own); no "@": all local part.
struct TAddressParts {
  std::string_view local;
  std::string_view domain;
};
TAddressParts SplitAtDomain(std::string_view address) noexcept;

// address with its domain in A-labels; an ASCII address unchanged. nullopt
// when the local part is beyond ASCII or the domain is no valid domain name.
std::optional<std::string> AsciiFormAddress(std::string_view address);

}  // namespace smtpqel
