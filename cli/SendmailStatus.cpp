#include "cli/SendmailStatus.h"

#include <string_view>

namespace smtpqel::cli {

Sysexit SendmailStatus(const Failure& outcome) {
  switch (outcome.status) {
    case ExitStatus::Success:
      return Sysexit::Ok;
    case ExitStatus::UsageError:
      return Sysexit::DataError;
    case ExitStatus::LocalFileError:
      return Sysexit::NoInput;
    case ExitStatus::ConnectionFailed: {
      // A name that does not resolve stays so; a silent name server may answer later.
      const std::string_view line = outcome.line;
      const bool unknownHost = line.rfind("cannot resolve host ", 0) == 0 && line.find("try again later") == std::string_view::npos;
      return unknownHost ? Sysexit::NoHost : Sysexit::TempFail;
    }
    case ExitStatus::Rejected:
      return Sysexit::Unavailable;
    case ExitStatus::TimedOut:
    case ExitStatus::RefusedForNow:
      return Sysexit::TempFail;
    default:
      return Sysexit::Software;
  }
}

}  // namespace smtpqel::cli
