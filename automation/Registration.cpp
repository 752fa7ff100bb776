#include "automation/Registration.h"

#include <objbase.h>
#include <olectl.h>

#include "automation/AnsiText.h"

namespace smtpqel {
namespace {

// The standard brace form, as StringFromCLSID writes it.
std::string ClassIdText(REFCLSID classId) {
  LPOLESTR text = nullptr;
  if (FAILED(StringFromCLSID(classId, &text))) return {};
  std::string result = AnsiFromWide(text);
  CoTaskMemFree(text);
  return result;
}

}  // namespace

std::vector<TRegistryEntry> RegistryEntriesFor(const TRegistryClass& registered, const std::string& libraryPath) {
  const std::string classKey = "CLSID\\" + ClassIdText(registered.ClassID);
  return {
      {registered.ProgID, registered.Description},
      {registered.ProgID + "\\Clsid", ClassIdText(registered.ClassID)},
      {classKey, registered.Description},
      {classKey + "\\ProgID", registered.ProgID},
      {classKey + "\\InprocServer32", libraryPath},
  };
}

std::string LibraryPath() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&LibraryPath), &module);
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // truncated: try a larger buffer
  }
}

HRESULT WriteRegistryEntries(const std::vector<TRegistryEntry>& entries) {
  for (const TRegistryEntry& entry : entries) {
    HKEY key = nullptr;
    // Only the right to set the value is asked for; creating the key and its
    // missing parents needs nothing more.
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, entry.Key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
      return SELFREG_E_CLASS;
    const LONG status = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(entry.Value.c_str()),
                                       static_cast<DWORD>(entry.Value.size() + 1));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return SELFREG_E_CLASS;
  }
  return S_OK;
}

HRESULT DeleteRegistryEntries(const std::vector<TRegistryEntry>& entries) {
  HRESULT result = S_OK;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    const LONG status = RegDeleteKeyA(HKEY_CLASSES_ROOT, entry->Key.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) result = SELFREG_E_CLASS;
  }
  return result;
}

}  // namespace smtpqel
