// Files that hold an OAuth credential (a refresh token, a certificate's
// private key, a service account's key) are read only when nobody but their
// owner could have read or changed them: the owner is the user running us
// (or root) and the mode lets nobody else in. Windows files carry no such
// bits and are read as they are.
#pragma once

#include <string>
#include <string_view>

namespace smtpqel {

// The whole file. member names the setting in messages ("OAuthCertificate").
// Raises EOAuthError when it cannot be read, is not to be trusted or is larger
// than a credential can be; the content is never quoted.
std::string ReadCredentialFile(const std::string& path, std::string_view member);

}  // namespace smtpqel
