#include "automation/TypeLibraryRegistration.h"

#include <objbase.h>
#include <olectl.h>

#include <vector>

#include "platform/win32/Utf8Text.h"

namespace smtpqel {
namespace {

using platform::WideToUtf8;

constexpr const char* kBitnessKey = sizeof(void*) == 8 ? "win64" : "win32";
// The library is language neutral (LOCALE_NEUTRAL).
constexpr const char* kLocaleKey = "\\0\\";
// The standard marshallers of dispinterfaces and of Automation interfaces.
constexpr const char* kDispatchMarshaller = "{00020420-0000-0000-C000-000000000046}";
constexpr const char* kAutomationMarshaller = "{00020424-0000-0000-C000-000000000046}";

std::string GuidText(REFGUID guid) {
  wchar_t text[40];
  return StringFromGUID2(guid, text, 40) ? WideToUtf8(text) : std::string();
}

std::string BstrText(BSTR text) {
  std::string result = text ? WideToUtf8(text) : std::string();
  SysFreeString(text);
  return result;
}

// "Typelib\{library}\<major>.<minor>", the key of one version of the library.
std::string VersionKey(REFGUID library, WORD major, WORD minor) {
  return "Typelib\\" + GuidText(library) + "\\" + std::to_string(major) + "." + std::to_string(minor);
}

// The Interface keys of the library's Automation interfaces, as
// RegisterTypeLib writes them: the type's name, its marshaller and the library.
void AddInterfaceEntries(ITypeLib* library, const std::string& libraryId, const std::string& version,
                         std::vector<TRegistryEntry>& entries) {
  for (UINT i = 0, count = library->GetTypeInfoCount(); i < count; ++i) {
    ITypeInfo* info = nullptr;
    if (FAILED(library->GetTypeInfo(i, &info))) continue;
    TYPEATTR* attributes = nullptr;
    if (SUCCEEDED(info->GetTypeAttr(&attributes))) {
      const bool dispatch = attributes->typekind == TKIND_DISPATCH;
      const bool automation = attributes->typekind == TKIND_INTERFACE &&
                              (attributes->wTypeFlags & (TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDUAL));
      if (dispatch || automation) {
        const std::string key = "Interface\\" + GuidText(attributes->guid);
        BSTR name = nullptr;
        library->GetDocumentation(static_cast<INT>(i), &name, nullptr, nullptr, nullptr);
        const char* marshaller = dispatch ? kDispatchMarshaller : kAutomationMarshaller;
        entries.push_back({key, BstrText(name)});
        entries.push_back({key + "\\ProxyStubClsid", marshaller});
        entries.push_back({key + "\\ProxyStubClsid32", marshaller});
        entries.push_back({key + "\\TypeLib", libraryId});
        entries.push_back({key + "\\TypeLib", version, "Version"});
      }
      info->ReleaseTypeAttr(attributes);
    }
    info->Release();
  }
}

// What RegisterTypeLib writes for the library at path, as rows of the
// registration table: the per-user registration writes these itself, since
// RegisterTypeLibForUser is not per user everywhere (Wine's writes the
// machine's keys).
std::vector<TRegistryEntry> TypeLibraryEntries(ITypeLib* library, const std::string& path) {
  std::vector<TRegistryEntry> entries;
  TLIBATTR* attributes = nullptr;
  if (FAILED(library->GetLibAttr(&attributes))) return entries;
  const std::string libraryId = GuidText(attributes->guid);
  const std::string version = std::to_string(attributes->wMajorVerNum) + "." + std::to_string(attributes->wMinorVerNum);
  const std::string key = VersionKey(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum);
  BSTR description = nullptr;
  library->GetDocumentation(-1, nullptr, &description, nullptr, nullptr);
  entries.push_back({key, BstrText(description)});
  entries.push_back({key + kLocaleKey + kBitnessKey, path});
  entries.push_back({key + "\\FLAGS", std::to_string(attributes->wLibFlags)});
  entries.push_back({key + "\\HELPDIR", path.substr(0, path.find_last_of('\\'))});
  library->ReleaseTLibAttr(attributes);
  AddInterfaceEntries(library, libraryId, version, entries);
  return entries;
}

// One scope's classes: a predefined key and the path below it.
struct TClassesKey {
  HKEY Root;
  std::wstring Prefix;
  std::wstring Path(const std::string& key) const { return Prefix + platform::Utf8ToWide(key); }
};

TClassesKey ClassesOf(TRegistrationScope scope) {
  if (scope == TRegistrationScope::User) return {HKEY_CURRENT_USER, L"Software\\Classes\\"};
  return {HKEY_CLASSES_ROOT, L""};
}

// Whether the key has a subkey other than the two named (null: none).
bool HasSubkeysBesides(const TClassesKey& classes, const std::string& key, const wchar_t* first,
                       const wchar_t* second) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(classes.Root, classes.Path(key).c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &opened) != ERROR_SUCCESS)
    return false;
  bool others = false;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = 256;
    if (RegEnumKeyExW(opened, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if ((first && lstrcmpiW(name, first) == 0) || (second && lstrcmpiW(name, second) == 0)) continue;
    others = true;
    break;
  }
  RegCloseKey(opened);
  return others;
}

bool DeleteTree(const TClassesKey& classes, const std::string& key) {
  const LONG status = RegDeleteTreeW(classes.Root, classes.Path(key).c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

// Deletes the key in every registry view: the system's RegisterTypeLib in a
// 32-bit process writes the Interface keys into both views. An explicit view
// reads the real registry (a root redirected for the process is not seen).
bool DeleteTreeInEveryView(const TClassesKey& classes, const std::string& key) {
  bool removed = DeleteTree(classes, key);
  const std::size_t split = key.find_last_of('\\');
  for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    HKEY parent = nullptr;
    if (RegOpenKeyExW(classes.Root, classes.Path(key.substr(0, split)).c_str(), 0,
                      KEY_READ | KEY_SET_VALUE | DELETE | view, &parent) != ERROR_SUCCESS)
      continue;
    const LONG status = RegDeleteTreeW(parent, platform::Utf8ToWide(key.substr(split + 1)).c_str());
    RegCloseKey(parent);
    removed = removed && (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND);
  }
  return removed;
}

// Removes this bitness's registration of the library; the version key and the
// Interface keys go only when no other bitness's registration is left, which
// still uses them (UnRegisterTypeLib removes the Interface keys regardless).
HRESULT DeleteTypeLibrary(const TClassesKey& classes, const TClassTypes& types) {
  ITypeLib* library = nullptr;
  if (FAILED(LoadOwnTypeLibrary(&library))) return SELFREG_E_TYPELIB;
  const std::vector<TRegistryEntry> entries = TypeLibraryEntries(library, "");
  library->Release();
  const std::string versionKey = VersionKey(types.Library, types.MajorVersion, types.MinorVersion);
  const std::string localeKey = versionKey + "\\0";
  bool removed = DeleteTree(classes, versionKey + kLocaleKey + kBitnessKey);
  if (!HasSubkeysBesides(classes, localeKey, nullptr, nullptr)) removed = DeleteTree(classes, localeKey) && removed;
  if (HasSubkeysBesides(classes, versionKey, L"FLAGS", L"HELPDIR")) return removed ? S_OK : SELFREG_E_TYPELIB;
  for (const TRegistryEntry& entry : entries)
    if (entry.Key.starts_with("Interface\\") && entry.Key.find('\\', 10) == std::string::npos)
      removed = DeleteTreeInEveryView(classes, entry.Key) && removed;
  removed = DeleteTree(classes, versionKey) && removed;
  const std::string libraryKey = versionKey.substr(0, versionKey.find_last_of('\\'));
  if (!HasSubkeysBesides(classes, libraryKey, nullptr, nullptr)) removed = DeleteTree(classes, libraryKey) && removed;
  return removed ? S_OK : SELFREG_E_TYPELIB;
}

}  // namespace

HRESULT RegisterOwnTypeLibrary(TRegistrationScope scope) {
  ITypeLib* library = nullptr;
  if (FAILED(LoadOwnTypeLibrary(&library))) return SELFREG_E_TYPELIB;
  std::wstring path = LibraryPathWide();
  HRESULT hr = SELFREG_E_TYPELIB;
  if (scope == TRegistrationScope::User) {
    const std::vector<TRegistryEntry> entries = TypeLibraryEntries(library, WideToUtf8(path.c_str()));
    hr = entries.empty() ? SELFREG_E_TYPELIB : WriteRegistryEntries(scope, entries);
  } else {
    hr = RegisterTypeLib(library, path.data(), nullptr);
  }
  library->Release();
  return SUCCEEDED(hr) ? S_OK : SELFREG_E_TYPELIB;
}

HRESULT UnregisterOwnTypeLibrary(TRegistrationScope scope, const TClassTypes& types, const std::string& libraryPath) {
  // Which file the registration for this bitness names: another copy's
  // library stays registered, like its class.
  const TClassesKey classes = ClassesOf(scope);
  const std::wstring pathKey =
      classes.Path(VersionKey(types.Library, types.MajorVersion, types.MinorVersion) + kLocaleKey + kBitnessKey);
  wchar_t registered[MAX_PATH * 2] = {};
  LONG size = sizeof registered;
  if (RegQueryValueW(classes.Root, pathKey.c_str(), registered, &size) != ERROR_SUCCESS) return S_OK;
  if (CompareStringOrdinal(registered, -1, platform::Utf8ToWide(libraryPath).c_str(), -1, TRUE) != CSTR_EQUAL)
    return S_OK;
  return DeleteTypeLibrary(classes, types);
}

}  // namespace smtpqel
