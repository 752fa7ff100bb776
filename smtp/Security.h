// How the SMTP session is protected, kept apart from the component so that
// the probe report and the property rules can name it without the transport.
#pragma once

#include <cstdint>

namespace smtpqel {

// How the session is protected (RFC 3207, RFC 8314). tsAuto: implicit TLS on
// port 465, STARTTLS required when a login is asked for, otherwise none.
enum TSecurity : std::uint8_t { tsAuto = 0, tsNone = 1, tsStartTLS = 2, tsImplicitTLS = 3 };

}  // namespace smtpqel
