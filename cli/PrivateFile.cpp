#include "cli/PrivateFile.h"

#include <cstdio>

namespace smtpqel::cli {
namespace {

constexpr std::uint32_t kGroupAndOthersRead = 0044;
constexpr std::uint32_t kGroupAndOthersWrite = 0022;

std::string Octal(std::uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

std::string UntrustedReason(const TFileAccess& access, std::uint32_t user, FileTrust kind, const std::string& path,
                            std::string_view what) {
  if (!access.known || !access.checked) return {};
  const std::string named = std::string(what) + " " + path;
  if (access.owner != user && access.owner != 0)
    return named + " belongs to another user (uid " + std::to_string(access.owner) +
           "), not to you or root: only a file of your own or root's is used";
  if (kind == FileTrust::Secret && (access.mode & (kGroupAndOthersRead | kGroupAndOthersWrite)) != 0)
    return named + " can be read or written by other users (mode " + Octal(access.mode) + "): chmod 600 " + path;
  if (kind == FileTrust::Settings && (access.mode & kGroupAndOthersWrite) != 0)
    return named + " can be written by other users (mode " + Octal(access.mode) + "): chmod go-w " + path;
  return {};
}

}  // namespace smtpqel::cli
