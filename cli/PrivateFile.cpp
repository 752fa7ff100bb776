/*
 * Turns a path's permission bits into a ready-to-print complaint when group or others may read or
 * write it.
 */
#include "cli/PrivateFile.h"

#include <cstdio>
#include <filesystem>

namespace smtpqel::cli {

std::string NotPrivateReason(const std::string& path, std::string_view what) {
#ifdef _WIN32
  (void)path;
  (void)what;
  return {};
#else
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::perms perms = fs::status(path, error).permissions();
  // Must come before the mask test: a failed status gives unknown permissions, which have all the
  // tested bits set and would look like an open file.
  if (error) return {};
  constexpr fs::perms kOthers = fs::perms::group_read | fs::perms::group_write | fs::perms::others_read |
                                fs::perms::others_write;
  if ((perms & kOthers) == fs::perms::none) return {};
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(perms & fs::perms::mask));
  return std::string(what) + " " + path + " can be read or written by other users (mode " + mode + "): chmod 600 " + path;
#endif
}

}  // namespace smtpqel::cli
