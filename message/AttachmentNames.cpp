#include "message/AttachmentNames.h"

namespace smtpqel {

namespace {

#ifdef _WIN32
constexpr std::string_view kFolderSeparators = "\\:";
#else
constexpr std::string_view kFolderSeparators = "/";
#endif

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

}  // namespace

std::string FileNameOfPath(std::string_view path) {
  const std::size_t last = path.find_last_of(kFolderSeparators);
  return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

std::string OneLineName(std::string_view name) {
  std::string line(name);
  for (char& c : line) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return line;
}

std::string QuotedString(std::string_view name) {
  std::string quoted = "\"";
  for (char c : OneLineName(name)) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string LowerAscii(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return lower;
}

bool IsTextualContentType(std::string_view contentType) noexcept {
  static constexpr std::string_view kText = "TEXT/";
  if (contentType.size() < kText.size()) return false;
  for (std::size_t i = 0; i < kText.size(); ++i) {
    if (UpperAscii(contentType[i]) != kText[i]) return false;
  }
  return true;
}

std::string ContentIdOfPath(std::string_view path) {
  static constexpr std::string_view kSpecials = "!#$%&'*+-/=?^_`{|}~.";
  std::string id = FileNameOfPath(path);
  for (char& c : id) {
    const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && kSpecials.find(c) == std::string_view::npos) c = '_';
  }
  return id.empty() ? "image" : id;
}

}  // namespace smtpqel
