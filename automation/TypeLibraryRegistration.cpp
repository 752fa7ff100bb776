#include "automation/TypeLibraryRegistration.h"

#include <objbase.h>
#include <olectl.h>

#include "platform/win32/Utf8Text.h"

namespace smtpqel {
namespace {

constexpr SYSKIND kBitness = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

// The per-user calls (oleaut32, Windows Vista on) are looked up: the
// toolchain's headers do not declare them.
using TRegisterForUser = HRESULT(WINAPI*)(ITypeLib*, OLECHAR*, OLECHAR*);
using TUnregisterForUser = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);

template <class TFunction>
TFunction OleAutomationFunction(const char* name) {
  const HMODULE module = GetModuleHandleW(L"oleaut32.dll");
  return module ? reinterpret_cast<TFunction>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

std::wstring GuidText(REFGUID guid) {
  wchar_t text[40];
  return StringFromGUID2(guid, text, 40) ? std::wstring(text) : std::wstring();
}

}  // namespace

HRESULT RegisterOwnTypeLibrary(TRegistrationScope scope) {
  ITypeLib* library = nullptr;
  if (FAILED(LoadOwnTypeLibrary(&library))) return SELFREG_E_TYPELIB;
  std::wstring path = LibraryPathWide();
  HRESULT hr = SELFREG_E_TYPELIB;
  if (scope == TRegistrationScope::User) {
    if (const auto forUser = OleAutomationFunction<TRegisterForUser>("RegisterTypeLibForUser"))
      hr = forUser(library, path.data(), nullptr);
  } else {
    hr = RegisterTypeLib(library, path.data(), nullptr);
  }
  library->Release();
  return SUCCEEDED(hr) ? S_OK : SELFREG_E_TYPELIB;
}

HRESULT UnregisterOwnTypeLibrary(TRegistrationScope scope, const TClassTypes& types, const std::string& libraryPath) {
  // Which file the registration for this bitness names: another copy's
  // library stays registered, like its class.
  std::wstring pathKey = L"TypeLib\\" + GuidText(types.Library) + L"\\" + std::to_wstring(types.MajorVersion) +
                         L"." + std::to_wstring(types.MinorVersion) + L"\\0\\" +
                         (kBitness == SYS_WIN64 ? L"win64" : L"win32");
  HKEY root = HKEY_CLASSES_ROOT;
  if (scope == TRegistrationScope::User) {
    root = HKEY_CURRENT_USER;
    pathKey = L"Software\\Classes\\" + pathKey;
  }
  wchar_t registered[MAX_PATH * 2] = {};
  LONG size = sizeof registered;
  if (RegQueryValueW(root, pathKey.c_str(), registered, &size) != ERROR_SUCCESS) return S_OK;
  if (CompareStringOrdinal(registered, -1, platform::Utf8ToWide(libraryPath).c_str(), -1, TRUE) != CSTR_EQUAL)
    return S_OK;
  HRESULT hr = SELFREG_E_TYPELIB;
  if (scope == TRegistrationScope::User) {
    if (const auto forUser = OleAutomationFunction<TUnregisterForUser>("UnRegisterTypeLibForUser"))
      hr = forUser(types.Library, types.MajorVersion, types.MinorVersion, LOCALE_NEUTRAL, kBitness);
  } else {
    hr = UnRegisterTypeLib(types.Library, types.MajorVersion, types.MinorVersion, LOCALE_NEUTRAL, kBitness);
  }
  return SUCCEEDED(hr) || hr == TYPE_E_LIBNOTREGISTERED ? S_OK : SELFREG_E_TYPELIB;
}

}  // namespace smtpqel
