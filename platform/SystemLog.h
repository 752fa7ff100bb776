// The system's log (syslog(3) natively): one line a call, under a facility.
// Windows has no syslog; there the call says so and writes nothing.
#pragma once

#include <string>
#include <string_view>

namespace smtpqel {

enum class TLogFacility { Mail, User, Daemon, Local0, Local1, Local2, Local3, Local4, Local5, Local6, Local7 };

// Writes line at priority "info" (or "err" when failed) under facility, as
// ident. Returns false with why set when the system has no such log.
bool WriteSystemLog(TLogFacility facility, std::string_view ident, std::string_view line, bool failed, std::string& why);

}  // namespace smtpqel
