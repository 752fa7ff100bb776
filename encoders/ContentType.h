// GetContentType: the content type that the registry records
// for a file name's extension (HKEY_CLASSES_ROOT\<ext>, value "Content Type"),
// "application/octet-stream" whenever nothing usable is recorded. The registry
// is platform::ReadClassesRootString (platform/Registry.h): the real one on
// Windows, /etc/mime.types elsewhere. The key is opened for reading only
//, never with KEY_ALL_ACCESS.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace smtpqel {

// What every lookup that finds nothing gives.
inline constexpr std::string_view kDefaultContentType = "application/octet-stream";

// The extension as the lookup takes it: from the last "." to the end, dot
// included and case kept, unless a "\" or ":" stands after that dot (then, or
// without any dot, empty). The forward slash is no delimiter.
std::string ExtractFileExt(std::string_view FileName);

// Reads a string value of a key under HKEY_CLASSES_ROOT: nullopt when the key
// is absent or cannot be opened, empty text when the value is missing or
// empty; raises for a value that is not a string.
using TClassesRootReader =
    std::function<std::optional<std::string>(const std::string& key, const std::string& valueName)>;

// The registered content type of FileName (a name or a full path), never empty.
// Raises only what the registry raises: ERegistryException "Invalid data type
// for 'Content Type'" when that value is not a string.
std::string GetContentType(const std::string& FileName);
// The same over another registry (tests).
std::string GetContentType(const std::string& FileName, const TClassesRootReader& readClassesRootString);

}  // namespace smtpqel
