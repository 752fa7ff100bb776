#include "automation/Registration.h"

#include <objbase.h>
#include <olectl.h>

#include <algorithm>
#include <optional>

#include "automation/TypeLibrary.h"
#include "platform/win32/Utf8Text.h"

namespace smtpqel {
namespace {

using platform::Utf8ToWide;
using platform::WideToUtf8;

constexpr std::string_view kClassKeyPrefix = "CLSID\\";

// The standard brace form, as StringFromCLSID writes it.
std::string ClassIdText(REFCLSID classId) {
  LPOLESTR text = nullptr;
  if (FAILED(StringFromCLSID(classId, &text))) return {};
  std::string result = WideToUtf8(text);
  CoTaskMemFree(text);
  return result;
}

// One scope's root: a predefined key and the path below it where classes live.
struct TClassesRoot {
  HKEY Key;
  std::wstring Prefix;
  std::wstring Path(std::string_view key) const { return Prefix + Utf8ToWide(key); }
};

TClassesRoot RootOf(TRegistrationScope scope) {
  if (scope == TRegistrationScope::User) return {HKEY_CURRENT_USER, L"Software\\Classes\\"};
  return {HKEY_CLASSES_ROOT, L""};
}

// The key's default value in the given registry view (0: this process's own),
// or nullopt when the key or the value is missing or not text. An explicit
// view always reads the machine's registry: a root mapped elsewhere for the
// process (RegOverridePredefKey) is mapped in its own view only.
std::optional<std::wstring> ReadDefaultValue(const TClassesRoot& root, std::string_view key, REGSAM view = 0) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root.Key, root.Path(key).c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring text;
  DWORD type = 0, size = 0;
  LONG status = RegQueryValueExW(opened, nullptr, nullptr, &type, nullptr, &size);
  while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
    text.resize(size / sizeof(wchar_t) + 1);
    DWORD capacity = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    status = RegQueryValueExW(opened, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &capacity);
    if (status == ERROR_SUCCESS) {
      text.resize(capacity / sizeof(wchar_t));
      break;
    }
    size = capacity;
  }
  RegCloseKey(opened);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
  text.resize(wcsnlen(text.c_str(), text.size()));
  if (type == REG_EXPAND_SZ) {
    std::wstring expanded(ExpandEnvironmentStringsW(text.c_str(), nullptr, 0), L'\0');
    ExpandEnvironmentStringsW(text.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
    expanded.resize(wcsnlen(expanded.c_str(), expanded.size()));
    text = std::move(expanded);
  }
  return text;
}

bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The volume and file index of an existing file, or nullopt.
std::optional<std::pair<DWORD, ULONGLONG>> FileIdentity(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  const BOOL known = GetFileInformationByHandle(file, &information);
  CloseHandle(file);
  if (!known) return std::nullopt;
  return std::pair{information.dwVolumeSerialNumber,
                   (ULONGLONG{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

// Whether a registered server path names the library at ourPath: the same
// text but for letter case and quotes, or the same file reached another way
// (a short name, a redirected system folder).
bool NamesLibrary(std::wstring registered, const std::wstring& ourPath) {
  if (registered.size() >= 2 && registered.front() == L'"' && registered.back() == L'"')
    registered = registered.substr(1, registered.size() - 2);
  if (SameTextIgnoringCase(registered, ourPath)) return true;
  const auto theirs = FileIdentity(registered);
  return theirs && theirs == FileIdentity(ourPath);
}

// Whether an InprocServer32 of the class is registered in this process's own
// registry view or in either explicit one (the own view is asked first: a
// root mapped elsewhere for the process is seen in no explicit view).
bool RegisteredInAnyView(const TClassesRoot& root, const std::string& classKey) {
  const std::string server = classKey + "\\InprocServer32";
  return ReadDefaultValue(root, server) || ReadDefaultValue(root, server, KEY_WOW64_64KEY) ||
         ReadDefaultValue(root, server, KEY_WOW64_32KEY);
}

// The top-level keys the entries write, each once, in order: "CLSID\{...}"
// for the per-view class key, the first name for shared keys.
std::vector<std::string> TopLevelKeys(const std::vector<TRegistryEntry>& entries) {
  std::vector<std::string> keys;
  for (const TRegistryEntry& entry : entries) {
    const bool classKey = entry.Key.starts_with(kClassKeyPrefix);
    const std::size_t end = entry.Key.find('\\', classKey ? kClassKeyPrefix.size() : 0);
    std::string top = entry.Key.substr(0, end);
    if (std::find(keys.begin(), keys.end(), top) == keys.end()) keys.push_back(std::move(top));
  }
  return keys;
}

// Deletes a key with everything below it; a key already gone is no failure.
bool DeleteTree(const TClassesRoot& root, const std::string& key) {
  const LONG status = RegDeleteTreeW(root.Key, root.Path(key).c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace

std::vector<TRegistryEntry> RegistryEntriesFor(const TRegistryClass& registered, const std::string& libraryPath) {
  const std::string classKey = std::string(kClassKeyPrefix) + ClassIdText(registered.ClassID);
  std::vector<TRegistryEntry> entries{
      {registered.ProgID, registered.Description},
      {registered.ProgID + "\\Clsid", ClassIdText(registered.ClassID)},
      {classKey, registered.Description},
      {classKey + "\\ProgID", registered.ProgID},
      {classKey + "\\InprocServer32", libraryPath},
      // Every class lives in the apartment of the thread that made it.
      {classKey + "\\InprocServer32", "Apartment", "ThreadingModel"},
  };
  if (const TClassTypes* types = registered.Types) {
    const std::string major = std::to_string(types->MajorVersion);
    const std::string versioned = registered.ProgID + "." + major;
    entries.push_back({classKey + "\\TypeLib", ClassIdText(types->Library)});
    entries.push_back({classKey + "\\Version", major + "." + std::to_string(types->MinorVersion)});
    entries.push_back({classKey + "\\VersionIndependentProgID", registered.ProgID});
    entries.push_back({registered.ProgID + "\\CurVer", versioned});
    entries.push_back({versioned, registered.Description});
    entries.push_back({versioned + "\\Clsid", ClassIdText(registered.ClassID)});
  }
  return entries;
}

bool ClassRegisteredByThisFile(TRegistrationScope scope, const TRegistryClass& registered,
                               const std::string& libraryPath) {
  const std::string classKey = std::string(kClassKeyPrefix) + ClassIdText(registered.ClassID);
  const auto server = ReadDefaultValue(RootOf(scope), classKey + "\\InprocServer32");
  return server && NamesLibrary(*server, Utf8ToWide(libraryPath));
}

std::string LibraryPath() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&LibraryPath), &module);
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return WideToUtf8(path.c_str(), static_cast<int>(path.size()));
    }
    path.resize(path.size() * 2);  // truncated: try a larger buffer
  }
}

HRESULT WriteRegistryEntries(TRegistrationScope scope, const std::vector<TRegistryEntry>& entries) {
  const TClassesRoot root = RootOf(scope);
  for (const TRegistryEntry& entry : entries) {
    HKEY key = nullptr;
    // Only the right to set the value is asked for; creating the key and its
    // missing parents needs nothing more.
    if (RegCreateKeyExW(root.Key, root.Path(entry.Key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
      return SELFREG_E_CLASS;
    const std::wstring name = Utf8ToWide(entry.Name);
    const std::wstring value = Utf8ToWide(entry.Value);
    const LONG status = RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(value.c_str()),
                                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return SELFREG_E_CLASS;
  }
  return S_OK;
}

HRESULT DeleteRegistryEntries(TRegistrationScope scope, const TRegistryClass& registered,
                              const std::vector<TRegistryEntry>& entries, const std::string& libraryPath) {
  const TClassesRoot root = RootOf(scope);
  const std::string classKey = std::string(kClassKeyPrefix) + ClassIdText(registered.ClassID);
  const std::wstring ourPath = Utf8ToWide(libraryPath);
  const std::wstring ourClassId = Utf8ToWide(ClassIdText(registered.ClassID));
  const std::vector<std::string> keys = TopLevelKeys(entries);
  HRESULT result = S_OK;
  for (const std::string& key : keys) {
    if (!key.starts_with(kClassKeyPrefix)) continue;
    const auto server = ReadDefaultValue(root, key + "\\InprocServer32");
    if (server && NamesLibrary(*server, ourPath) && !DeleteTree(root, key)) result = SELFREG_E_CLASS;
  }
  if (RegisteredInAnyView(root, classKey)) return result;  // the other bitness or another copy still uses them
  for (const std::string& key : keys) {
    if (key.starts_with(kClassKeyPrefix)) continue;
    const auto classId = ReadDefaultValue(root, key + "\\Clsid");
    if (classId && !SameTextIgnoringCase(*classId, ourClassId)) continue;  // another class's ProgID
    if (!DeleteTree(root, key)) result = SELFREG_E_CLASS;
  }
  return result;
}

}  // namespace smtpqel
