// A login kept in the Windows Credential Manager: the generic credential of a
// name, stored for the account the process runs as ("cmdkey /generic:NAME
// /user:USER /pass" or the Control Panel's Credential Manager stores one), so
// no password needs to sit in a script or a configuration file. The password
// is the credential's blob read as UTF-16, as both of those write it.
// Windows only: natively there is no Credential Manager, and the command
// line refuses --credential with the password sources it has instead.
#pragma once

#include <string>

#include "platform/Exception.h"
#include "platform/Wipe.h"

namespace smtpqel::platform {

// A credential that cannot be read; the message names it and says why.
class ECredentialException : public Exception {
 public:
  using Exception::Exception;
};

// A user name and password in UTF-8; the password's memory is wiped on destruction.
struct TStoredLogin {
  std::string UserName;
  std::string Password;
  TStoredLogin() = default;
  TStoredLogin(const TStoredLogin&) = delete;
  TStoredLogin& operator=(const TStoredLogin&) = delete;
  TStoredLogin(TStoredLogin&&) = default;
  ~TStoredLogin() { WipeString(Password); }
};

// The generic credential named name. Raises ECredentialException:
//   "No credential named 'NAME' in the Windows Credential Manager of this user"
//   when there is none; "The credential 'NAME' has no user name" when its user
//   name is empty; "The credential 'NAME' holds no text password" for a blob
//   of odd length; "The credential 'NAME' cannot be read (error N)" for any
//   other failure.
#ifdef _WIN32
TStoredLogin ReadGenericCredential(const std::string& name);
#endif

}  // namespace smtpqel::platform
