// The registry of platform/Registry.h without a registry: the keys named by a
// file extension under HKEY_CLASSES_ROOT, with their "Content Type" value,
// taken from /etc/mime.types (Debian package media-types). The file is read
// and parsed once, on first use (a function-local static: thread-safe); a
// missing file gives an empty table, so every extension is unknown.
//
// What the table models: the root key "" exists and holds no values; ".ext"
// exists when mime.types lists ext (compared without regard to ASCII case, as
// Windows compares key names) and then holds "Content Type" (value names too
// are compared without regard to case); no other key exists. Every value is a
// string, so ERegistryException never arises here.
#include <cstdio>
#include <string>
#include <unordered_map>

#include "platform/Registry.h"

namespace smtpqel::platform {

namespace {

constexpr const char* kMimeTypesPath = "/etc/mime.types";

using Table = std::unordered_map<std::string, std::string>;

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

Table Parse(std::string_view text) {
  Table table;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t eol = text.find('\n', i);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(i, eol - i);
    i = eol + 1;
    std::string_view type;
    std::size_t j = 0;
    while (j < line.size()) {
      while (j < line.size() && IsBlank(line[j])) ++j;
      if (j == line.size() || line[j] == '#') break;
      std::size_t start = j;
      while (j < line.size() && !IsBlank(line[j])) ++j;
      std::string_view word = line.substr(start, j - start);
      if (type.empty())
        type = word;
      else
        table.emplace(AsciiLower(word), std::string(type));  // emplace keeps the first type
    }
  }
  return table;
}

std::string ReadFile(const char* path) {
  std::string text;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return text;
  char chunk[16384];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  std::fclose(file);
  return text;
}

const Table& SystemTable() {
  static const Table table = Parse(ReadFile(kMimeTypesPath));
  return table;
}

std::optional<std::string> Lookup(const Table& table, const std::string& key, const std::string& valueName) {
  if (key.empty()) return std::string();  // the root key: it exists, without values
  if (key[0] != '.' || key.find('\\') != std::string::npos) return std::nullopt;
  auto found = table.find(AsciiLower(std::string_view(key).substr(1)));
  if (found == table.end()) return std::nullopt;
  if (AsciiLower(valueName) != "content type") return std::string();
  return found->second;
}

}  // namespace

std::optional<std::string> ReadClassesRootString(const std::string& key, const std::string& valueName) {
  return Lookup(SystemTable(), key, valueName);
}

std::optional<std::string> ReadClassesRootStringFrom(std::string_view mimeTypes, const std::string& key,
                                                     const std::string& valueName) {
  return Lookup(Parse(mimeTypes), key, valueName);
}

}  // namespace smtpqel::platform
