/*
 * Finds a file's content type by looking up its extension through a reader function, with a
 * default when nothing is found.
 */
#include "encoders/ContentType.h"

#include "platform/Registry.h"

namespace smtpqel {

std::string ExtractFileExt(std::string_view FileName) {
  // Stopping at '\' and ':' too keeps a dot in a folder name out: "a.b\readme" gives an empty
  // string.
  std::size_t at = FileName.find_last_of(".\\:");
  if (at == std::string_view::npos || FileName[at] != '.') return {};
  return std::string(FileName.substr(at));
}

std::string GetContentType(const std::string& FileName, const TClassesRootReader& readClassesRootString) {
  // An empty extension asks the root key itself, as the original does.
  std::optional<std::string> value = readClassesRootString(ExtractFileExt(FileName), "Content Type");
  if (!value || value->empty()) return std::string(kDefaultContentType);
  return *value;
}

std::string GetContentType(const std::string& FileName) {
  return GetContentType(FileName, platform::ReadClassesRootString);
}

}  // namespace smtpqel
