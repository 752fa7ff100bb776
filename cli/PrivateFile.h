// Files that say which command to run (the configuration file) or hold a
// secret (a password or token file) are trusted only when nobody but their
// owner could have chosen what is in them, as ssh requires of its keys:
// - the configuration file belongs to the user running smtpqel or to root and
//   no one else can write it; others may read it (it holds no secret, so a
//   system-wide /etc/smtpqel.conf serves every user);
// - a secret file belongs to the user or root and no one else can read or
//   write it.
// The file is judged by what was opened (fstat), before anything in it is used.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/FileAccess.h"

namespace smtpqel::cli {

enum class FileTrust { Settings, Secret };

// Why a file with these facts may not be used (what names it: "the password
// file"), or "" when it may. user is the id smtpqel runs as. Pure.
std::string UntrustedReason(const TFileAccess& access, std::uint32_t user, FileTrust kind, const std::string& path,
                            std::string_view what);

using OpenFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Opens path for reading; null when it cannot be opened (errno tells why).
// Throws Problem with UntrustedReason when it is open but not to be trusted.
template <class Problem>
OpenFile OpenTrusted(const std::string& path, FileTrust kind, std::string_view what) {
  OpenFile file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return file;
  if (const std::string why = UntrustedReason(AccessOf(file.get()), CurrentUserId(), kind, path, what); !why.empty())
    throw Problem(why);
  return file;
}

// The whole of a file opened by OpenTrusted; throws Problem ("WHAT PATH
// cannot be read: why") when it cannot be opened or read.
template <class Problem>
std::string ReadTrusted(const std::string& path, FileTrust kind, std::string_view what) {
  errno = 0;
  const OpenFile file = OpenTrusted<Problem>(path, kind, what);
  const std::string named = std::string(what) + " " + path + " cannot be read";
  if (!file) throw Problem(named + (errno ? std::string(": ") + std::strerror(errno) : std::string()));
  std::string text;
  char block[4096];
  while (const std::size_t got = std::fread(block, 1, sizeof block, file.get())) text.append(block, got);
  if (std::ferror(file.get())) throw Problem(named);
  return text;
}

}  // namespace smtpqel::cli
