// The name the client gives in EHLO and HELO (RFC 5321 4.1.1.1): a host name
// (letters, digits and hyphens in dot-separated labels) or an address
// literal, "[192.0.2.1]" or "[IPv6:2001:db8::1]". Pure.
#pragma once

#include <string>
#include <string_view>

namespace smtpqel {

// Why name cannot follow EHLO, in words; "" when it can.
std::string HeloNameProblem(std::string_view name);

}  // namespace smtpqel
