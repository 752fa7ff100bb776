// How the component words the lines of the session log that are neither
// commands nor replies. Readers tell lines apart by their kinds (LogKind.h),
// never by these words.
#pragma once

#include <string_view>

#include "mailbase/LogKind.h"

namespace smtpqel {

// Follows a finished TLS handshake: protocol, cipher, subject, issuer.
constexpr std::string_view kTlsFactsPrefix = "TLS: ";
// kNotePrefix, which starts a note of the component about the session, is
// the connection's too (mailbase/LogKind.h).
// Ends the log of a failed session, followed by the failure's message.
constexpr std::string_view kFailurePrefix = "Error: ";

}  // namespace smtpqel
