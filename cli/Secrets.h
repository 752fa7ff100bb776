// The login's secrets, read from where the command line says: the first line
// of a file or of a command's output, an environment variable, or a prompt
// that does not echo. Never from the command line itself. No message here
// holds a secret or any part of one.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cli/CommandLine.h"
#include "smtp/Secret.h"

namespace smtpqel::cli {

// A secret that cannot be read; the message says which and why.
class SecretProblem : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The longest secret line read (OAuth 2.0 tokens run to a few kilobytes).
constexpr std::size_t kMaxSecretBytes = 64 * 1024;

// The first line of a file, without its CR LF or LF; blanks are kept. `what`
// names the secret in messages ("password"). Throws SecretProblem for a
// missing or unreadable file, one that is not to be trusted (PrivateFile.h:
// another user's, or one others can read or write), an empty first line or
// one over the limit.
TSecret SecretFromFile(const std::string& path, std::string_view what);
// The whole value of an environment variable; throws when unset or empty.
TSecret SecretFromEnvironment(const std::string& variable, std::string_view what);
// The first line a command prints on standard output (run by the system's
// shell: /bin/sh -c, or cmd on Windows); its standard error stays ours, its
// standard input is /dev/null natively. Throws when it cannot start, fails, or prints no line.
TSecret SecretFromCommand(const std::string& command, std::string_view what);
// The secret from its origin (none gives an empty secret).
TSecret SecretFrom(const SecretOrigin& origin, std::string_view what);

// The password and token of a send. With a user name and neither given, the
// password is asked for on the terminal without echo; throws when standard
// input is not a terminal to ask on.
// With --credential (Windows) both the user name and the password come from
// the Credential Manager; a credential that cannot be read is a SecretProblem.
struct LoginSecrets {
  TSecret password;
  TSecret accessToken;
  TSecret clientSecret;  // the OAuth application's (--oauth2-client-secret-*)
  std::string userName;  // from the credential; empty: --user's
};
LoginSecrets ReadLoginSecrets(const SendRequest& request);

}  // namespace smtpqel::cli
