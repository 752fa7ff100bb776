// Internationalised domain names for servers that take ASCII only: the
// A-label form ("xn--...") of a domain written in UTF-8, by IDNA2008 with
// the UTS #46 mapping (libidn2 natively, IdnToAscii on Windows).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace smtpqel::platform {

// The A-label form of utf8, lower-cased and normalised as the mapping says;
// nullopt when utf8 is not well-formed UTF-8 or names no valid domain.
std::optional<std::string> DomainToAscii(std::string_view utf8);

}  // namespace smtpqel::platform
