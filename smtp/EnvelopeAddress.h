// What may go between the angle brackets of MAIL FROM and RCPT TO. RFC 5321
// has a full grammar; this check is narrower and only keeps out what would
// change the command itself: a closing bracket ends the path early and lets
// the rest read as ESMTP parameters, a blank splits the command, and a
// control byte confuses servers that log or parse the line.
#pragma once

#include <initializer_list>
#include <string_view>

namespace smtpqel {

// True when address is well-formed UTF-8 that holds no "<", ">", blank or
// control character (below 32, 127, and the C1 controls U+0080 to U+009F);
// other characters beyond ASCII pass (RFC 6531 local parts and domains).
// A local part may be a quoted string ("john smith"@x, "a>b"@x): blanks and
// brackets inside its quotes are part of it, control bytes are not, and the
// domain after it follows the rule above.
bool IsEnvelopeAddress(std::string_view address) noexcept;

// Raises EMailError naming the first entry of From or the recipient lists
// whose address fails IsEnvelopeAddress, before anything is sent. An empty
// sender address is allowed: no MAIL FROM is sent for it.
void CheckEnvelopeAddresses(std::string_view from, std::initializer_list<std::string_view> recipientLists);

}  // namespace smtpqel
