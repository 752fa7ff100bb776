// Header fields a script or the command line adds to a message of its own
// (RFC 5322 section 3.6.8 optional fields), and Reply-To.
//
// A name is printable ASCII without ":" or blanks (RFC 5322 ftext) and none
// the component writes itself, so an added field can neither break the block
// nor make a second From, Subject or MIME header that readers would choose
// between. A value holds no CR, LF or NUL: it could start a header of its own.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace smtpqel {

// One added field: name and value as given.
using TOwnHeader = std::pair<std::string, std::string>;

// Raises EMailError, with a message that names the header, when name or
// value breaks the rules above.
void CheckOwnHeader(std::string_view name, std::string_view value);

}  // namespace smtpqel
