/*
 * Sends one line to the system log per call, opening and closing the log around it; syslog reports
 * no result, so the answer is true whatever became of the line.
 */
#include "platform/SystemLog.h"

#include <syslog.h>

namespace smtpqel {
namespace {

int FacilityCode(TLogFacility facility) {
  switch (facility) {
    case TLogFacility::Mail: return LOG_MAIL;
    case TLogFacility::User: return LOG_USER;
    case TLogFacility::Daemon: return LOG_DAEMON;
    case TLogFacility::Local0: return LOG_LOCAL0;
    case TLogFacility::Local1: return LOG_LOCAL1;
    case TLogFacility::Local2: return LOG_LOCAL2;
    case TLogFacility::Local3: return LOG_LOCAL3;
    case TLogFacility::Local4: return LOG_LOCAL4;
    case TLogFacility::Local5: return LOG_LOCAL5;
    case TLogFacility::Local6: return LOG_LOCAL6;
    case TLogFacility::Local7: return LOG_LOCAL7;
  }
  // Reached only by a value outside the cases above.
  return LOG_MAIL;
}

}  // namespace

bool WriteSystemLog(TLogFacility facility, std::string_view ident, std::string_view line, bool failed, std::string&) {
  // openlog keeps the pointer: the name must outlive the call.
  static const std::string name(ident);
  openlog(name.c_str(), LOG_PID, FacilityCode(facility));
  // The precision bounds a view that need not end in a null, and percent signs in the line stay
  // literal. A failed Mail line has priority 16 | 3 = 19.
  syslog((failed ? LOG_ERR : LOG_INFO) | FacilityCode(facility), "%.*s", static_cast<int>(line.size()), line.data());
  closelog();
  return true;
}

}  // namespace smtpqel
