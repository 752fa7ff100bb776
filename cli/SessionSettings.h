// What every mode that talks to a server sets the same way: where to connect,
// how long to wait, the protection, the log and the login; and the local files
// those settings name, checked before any connection is made.
#pragma once

#include <string>

#include "cli/CommandLine.h"
#include "cli/ExitStatus.h"
#include "cli/Secrets.h"
#include "oauth/OAuthSettings.h"
#include "smtp/Smtp.h"

namespace smtpqel::cli {

// Server, time-out, log file and TLS settings from the request.
void ApplyConnectionSettings(TSMTP& smtp, const SendRequest& request);
// The delivery status notifications asked for and REQUIRETLS.
void ApplyDeliveryOptions(TSMTP& smtp, const SendRequest& request);
// The user name, the secrets and the plain-text login permission; with the
// --oauth2- settings a token source over the OAuth engine, its cache file in
// $XDG_CACHE_HOME/smtpqel (or ~/.cache/smtpqel) natively.
void ApplyLogin(TSMTP& smtp, const SendRequest& request, LoginSecrets secrets);
// The OAuth engine's settings of the --oauth2- options, with the client secret read.
TOAuthSettings OAuthSettingsOf(const SendRequest& request, const TSecret& clientSecret);
// The folder of the token cache file: $XDG_CACHE_HOME/smtpqel, else
// ~/.cache/smtpqel; "" on Windows, where tokens stay in the process.
std::string TokenCacheFolder();
// The log file can be written and the CA file read; throws LocalFileProblem.
void CheckSessionFiles(const SendRequest& request);
// Warns on standard error when --insecure turns the certificate checks off.
void WarnIfInsecure(const SendRequest& request);

// Prints "smtpqel: LINE" on standard error, terminal-safe and whole (the line
// may quote a server or a file name, or hold a NUL).
void PrintProblem(const std::string& line);
// PrintProblem(line), then the status as the program's exit status.
int Refuse(ExitStatus status, const std::string& line);

}  // namespace smtpqel::cli
