// The bare addresses in an address header's value (RFC 5322 3.4): display
// names, quoted strings, comments and group names are dropped, so that
// "Ann <a@x>, (team) b@y, list: c@z;" gives a@x, b@y and c@z. A quoted local
// part stays as it was written, quotes and all ("john smith"@x).
// Used to take the envelope from a prepared message's To, CC and BCC.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace smtpqel {

// Every address of value, in order; an empty group ("undisclosed:;") gives none.
std::vector<std::string> HeaderAddresses(std::string_view value);

}  // namespace smtpqel
