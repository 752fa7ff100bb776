// The exit statuses of the sendmail mode, from sysexits.h, which is what
// callers of sendmail test: 75 (try again later) keeps a message in cron's or
// a mail program's hands, the others say it is lost. Pure.
#pragma once

#include "cli/FailureReport.h"

namespace smtpqel::cli {

// The values of sysexits.h (the header is not on every system this builds for).
enum class Sysexit : int {
  Ok = 0,
  Usage = 64,        // EX_USAGE: the command line is wrong
  DataError = 65,    // EX_DATAERR: the message cannot be sent as it is
  NoInput = 66,      // EX_NOINPUT: a file named cannot be read
  NoHost = 68,       // EX_NOHOST: the server's name does not resolve
  Unavailable = 69,  // EX_UNAVAILABLE: refused for good (5xx, a failed login, a refused certificate or TLS)
  Software = 70,     // EX_SOFTWARE: an internal or unexplained failure
  TempFail = 75,     // EX_TEMPFAIL: unreachable, timed out, 4xx: try again later
  Config = 78,       // EX_CONFIG: the configuration file or its settings
};

constexpr int ToInt(Sysexit status) { return static_cast<int>(status); }

// The sendmail status for the outcome of a send.
Sysexit SendmailStatus(const Failure& outcome);

}  // namespace smtpqel::cli
