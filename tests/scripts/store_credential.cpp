// Stores a generic credential for the current user, as
// "cmdkey /generic:NAME /user:USER /pass:PASSWORD" does on Windows (Wine has no
// cmdkey): the password as UTF-16 without a terminator.
// Usage: store-credential NAME USER PASSWORD   (exit 0: stored)
#include <windows.h>
#include <shellapi.h>
#include <wincred.h>

#include <cstdio>
#include <cwchar>

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!arguments || count != 4) {
    std::fputs("usage: store-credential NAME USER PASSWORD\n", stderr);
    return 2;
  }
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = arguments[1];
  credential.UserName = arguments[2];
  credential.CredentialBlobSize = static_cast<DWORD>(std::wcslen(arguments[3]) * sizeof(wchar_t));
  credential.CredentialBlob = reinterpret_cast<BYTE*>(arguments[3]);
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  if (!CredWriteW(&credential, 0)) {
    std::fprintf(stderr, "CredWriteW failed: error %lu\n", GetLastError());
    return 1;
  }
  return 0;
}
