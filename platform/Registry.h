// The registry access the content-type lookup needs: one
// string value of one key under HKEY_CLASSES_ROOT, the key opened for reading
// only. win32/ reads the real registry; posix/ answers the keys named by file
// extensions (".pdf") from the system's MIME table, /etc/mime.types (Debian
// package media-types), matching key names without regard to case as Windows
// does, so ".TXT" finds what ".txt" finds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Exception.h"

namespace smtpqel::platform {

// A value the registry holds in a form the caller cannot use.
class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

// The string value valueName of HKEY_CLASSES_ROOT\key ("" names the root key
// itself): nullopt when the key does not exist or cannot be opened for
// reading; empty text when the value is missing or has size 0; otherwise the
// text up to its first zero character (REG_EXPAND_SZ is not expanded). Raises
// ERegistryException "Invalid data type for '<valueName>'" for a value of any
// other type.
std::optional<std::string> ReadClassesRootString(const std::string& key, const std::string& valueName);

#ifndef _WIN32
// The posix back end over a given mime.types text instead of /etc/mime.types
// (tests). Lines are a media type and its extensions, separated by blanks; a
// word starting with "#" comments out the rest of its line; an extension that
// is listed twice keeps its first type.
std::optional<std::string> ReadClassesRootStringFrom(std::string_view mimeTypes, const std::string& key,
                                                     const std::string& valueName);
#endif

}  // namespace smtpqel::platform
