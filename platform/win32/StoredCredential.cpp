#include "platform/StoredCredential.h"

#include "platform/win32/Utf8Text.h"
#include "platform/win32/WindowsHeaders.h"

#include <wincred.h>

namespace smtpqel::platform {

TStoredLogin ReadGenericCredential(const std::string& name) {
  PCREDENTIALW credential = nullptr;
  if (!CredReadW(Utf8ToWide(name).c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_FOUND)
      throw ECredentialException("No credential named '" + name + "' in the Windows Credential Manager of this user");
    throw ECredentialException("The credential '" + name + "' cannot be read (error " + std::to_string(error) + ")");
  }
  TStoredLogin login;
  const bool textPassword = credential->CredentialBlobSize % sizeof(wchar_t) == 0;
  if (credential->UserName) login.UserName = WideToUtf8(credential->UserName);
  if (textPassword && credential->CredentialBlobSize > 0) {
    // The blob holds no terminating zero: its length is counted.
    login.Password = WideToUtf8(reinterpret_cast<const wchar_t*>(credential->CredentialBlob),
                                static_cast<int>(credential->CredentialBlobSize / sizeof(wchar_t)));
  }
  SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
  CredFree(credential);
  if (!textPassword) throw ECredentialException("The credential '" + name + "' holds no text password");
  if (login.UserName.empty()) throw ECredentialException("The credential '" + name + "' has no user name");
  return login;
}

}  // namespace smtpqel::platform
