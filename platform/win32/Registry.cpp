// platform/Registry.h on the Windows registry: RegOpenKeyExA on
// HKEY_CLASSES_ROOT asking for KEY_QUERY_VALUE only (the
// original asked for KEY_ALL_ACCESS, which an ordinary account lacks there,
// so every lookup failed), then RegQueryValueExA. The results follow the
// class library's TRegistry.ReadString: a missing value or one of size 0 is
// empty text whatever its type, a string value is cut at its first zero.
#include <windows.h>

#include <string>

#include "platform/Registry.h"

namespace smtpqel::platform {

namespace {

class KeyCloser {
 public:
  explicit KeyCloser(HKEY key) : key_(key) {}
  ~KeyCloser() { RegCloseKey(key_); }
  KeyCloser(const KeyCloser&) = delete;
  KeyCloser& operator=(const KeyCloser&) = delete;

 private:
  HKEY key_;
};

}  // namespace

std::optional<std::string> ReadClassesRootString(const std::string& key, const std::string& valueName) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return std::nullopt;
  KeyCloser closer(opened);
  // The value may change between the size query and the read: ask again then.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(opened, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0)
      return std::string();
    std::string data(size, '\0');
    DWORD got = size;
    LONG status = RegQueryValueExA(opened, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS || got == 0) return std::string();
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw ERegistryException("Invalid data type for '" + valueName + "'");
    data.resize(got);
    std::size_t zero = data.find('\0');
    if (zero != std::string::npos) data.resize(zero);
    return data;
  }
  return std::string();
}

}  // namespace smtpqel::platform
