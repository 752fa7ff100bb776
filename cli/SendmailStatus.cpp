#include "cli/SendmailStatus.h"

namespace smtpqel::cli {

Sysexit SendmailStatus(const Failure& outcome) {
  switch (outcome.status) {
    case ExitStatus::Success:
      return Sysexit::Ok;
    case ExitStatus::UsageError:
      return Sysexit::DataError;
    case ExitStatus::LocalFileError:
      return Sysexit::NoInput;
    case ExitStatus::ConnectionFailed:
      // A name that does not resolve stays so; a silent name server may answer later.
      return outcome.hostUnknown ? Sysexit::NoHost : Sysexit::TempFail;
    case ExitStatus::Rejected:
    case ExitStatus::TrustRefused:
      return Sysexit::Unavailable;
    case ExitStatus::TimedOut:
    case ExitStatus::RefusedForNow:
      return Sysexit::TempFail;
    default:
      return Sysexit::Software;
  }
}

}  // namespace smtpqel::cli
