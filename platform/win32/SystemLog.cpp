#include "platform/SystemLog.h"

namespace smtpqel {

bool WriteSystemLog(TLogFacility, std::string_view, std::string_view, bool, std::string& why) {
  why = "Windows has no syslog: use 'log = FILE'";
  return false;
}

}  // namespace smtpqel
