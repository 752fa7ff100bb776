// What --probe prints: the server's own words and what TLS gave, one fact a
// line, and the advice when the protection asked for does not fit the port
// (the usual mix-up: STARTTLS on 465, implicit TLS on 587). Pure.
#pragma once

#include <cstdint>
#include <string>

#include "smtp/ProbeFacts.h"

namespace smtpqel::cli {

// How a failed probe ended, as far as the advice needs to know.
enum class ProbeEnd { Finished, TimedOut, NotTls, Garbled, Other };

// The lines for everything the probe learnt, each ended by a line break.
// The certificate is shown whenever the server sent one, also when the
// handshake refused it; its validity is judged against now (seconds since
// 1970-01-01 UTC).
std::string ProbeReport(const TProbeFacts& facts, bool certificateChecksOff, std::int64_t now);
// The same, judged against the clock.
std::string ProbeReport(const TProbeFacts& facts, bool certificateChecksOff);

// One line of advice about the port and the mode, or "" when nothing points
// to a mix-up.
std::string PortModeAdvice(const TProbeFacts& facts, ProbeEnd end);

}  // namespace smtpqel::cli
