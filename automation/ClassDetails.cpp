#include "automation/ClassDetails.h"

#include <olectl.h>

#include "automation/AnsiText.h"

namespace smtpqel {
namespace {

std::string GuidText(REFGUID guid) {
  wchar_t text[40];
  return StringFromGUID2(guid, text, 40) ? AnsiFromWide(text) : std::string();
}

}  // namespace

std::vector<TRegistryValue> ClassDetailsFor(const TRegistryClass& registered) {
  const std::string classKey = "CLSID\\" + GuidText(registered.ClassID);
  std::vector<TRegistryValue> values{{classKey + "\\InprocServer32", "ThreadingModel", "Apartment"}};
  if (const TClassTypes* types = registered.Types) {
    const std::string major = std::to_string(types->MajorVersion);
    const std::string versioned = registered.ProgID + "." + major;
    values.push_back({classKey + "\\TypeLib", "", GuidText(types->Library)});
    values.push_back({classKey + "\\Version", "", major + "." + std::to_string(types->MinorVersion)});
    values.push_back({classKey + "\\VersionIndependentProgID", "", registered.ProgID});
    values.push_back({registered.ProgID + "\\CurVer", "", versioned});
    values.push_back({versioned, "", registered.Description});
    values.push_back({versioned + "\\Clsid", "", GuidText(registered.ClassID)});
  }
  return values;
}

HRESULT WriteClassDetails(const std::vector<TRegistryValue>& values) {
  for (const TRegistryValue& entry : values) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, entry.Key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
      return SELFREG_E_CLASS;
    const LONG status = RegSetValueExA(key, entry.Name.empty() ? nullptr : entry.Name.c_str(), 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(entry.Value.c_str()),
                                       static_cast<DWORD>(entry.Value.size() + 1));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return SELFREG_E_CLASS;
  }
  return S_OK;
}

HRESULT DeleteClassDetails(const std::vector<TRegistryValue>& values) {
  HRESULT result = S_OK;
  for (auto entry = values.rbegin(); entry != values.rend(); ++entry) {
    LONG status = ERROR_SUCCESS;
    if (entry->Name.empty()) {
      status = RegDeleteKeyA(HKEY_CLASSES_ROOT, entry->Key.c_str());
    } else {
      HKEY key = nullptr;
      status = RegOpenKeyExA(HKEY_CLASSES_ROOT, entry->Key.c_str(), 0, KEY_SET_VALUE, &key);
      if (status == ERROR_SUCCESS) {
        status = RegDeleteValueA(key, entry->Name.c_str());
        RegCloseKey(key);
      }
    }
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) result = SELFREG_E_CLASS;
  }
  return result;
}

HRESULT RegisterOwnTypeLibrary() {
  ITypeLib* library = nullptr;
  if (FAILED(LoadOwnTypeLibrary(&library))) return SELFREG_E_TYPELIB;
  std::wstring path = LibraryPathWide();
  const HRESULT hr = RegisterTypeLib(library, path.data(), nullptr);
  library->Release();
  return SUCCEEDED(hr) ? S_OK : SELFREG_E_TYPELIB;
}

HRESULT UnregisterOwnTypeLibrary(const TClassTypes& types) {
  // UnRegisterTypeLib fails for a library that is not registered; that is no failure here.
  const std::string versionKey = "TypeLib\\" + GuidText(types.Library) + "\\" + std::to_string(types.MajorVersion) +
                                 "." + std::to_string(types.MinorVersion);
  HKEY key = nullptr;
  const LONG status = RegOpenKeyExA(HKEY_CLASSES_ROOT, versionKey.c_str(), 0, KEY_READ, &key);
  if (status == ERROR_FILE_NOT_FOUND) return S_OK;
  if (status == ERROR_SUCCESS) RegCloseKey(key);
  constexpr SYSKIND kBitness = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
  const HRESULT hr = UnRegisterTypeLib(types.Library, types.MajorVersion, types.MinorVersion, LOCALE_NEUTRAL, kBitness);
  return SUCCEEDED(hr) || hr == TYPE_E_LIBNOTREGISTERED ? S_OK : SELFREG_E_TYPELIB;
}

}  // namespace smtpqel
