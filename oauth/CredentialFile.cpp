/*
 * Reads a small secret file whole, but first checks on the opened file who owns it and whom its
 * mode lets in.
 */
#include "oauth/CredentialFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "oauth/OAuthError.h"
#include "platform/FileAccess.h"

namespace smtpqel {
namespace {

constexpr std::size_t kMaxCredentialBytes = 1024 * 1024;

std::string Octal(std::uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

std::string ReadCredentialFile(const std::string& path, std::string_view member) {
  const std::string named = std::string(member) + " (" + path + ")";
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw EOAuthError(named + " cannot be read: " + std::strerror(errno));
  // Asks about the open file and not the path, so the answer holds for the file read below even if
  // the path is replaced meanwhile.
  const TFileAccess access = AccessOf(file.get());
  if (access.known && access.checked) {
    if (access.owner != CurrentUserId() && access.owner != 0)
      throw EOAuthError(named + " belongs to another user (uid " + std::to_string(access.owner) + "); it is not used");
    // 077 covers the group's and others' bits: 0640 & 077 is 040, so that file is refused, while
    // 0600 gives 0 and passes.
    if (access.mode & 077)
      throw EOAuthError(named + " can be read or written by others (mode " + Octal(access.mode) +
                        "); it is not used: chmod 600 it");
  }
  std::string content;
  char buffer[8192];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    content.append(buffer, got);
    // Tested after each chunk, so an oversized file is given up at most one buffer past the limit.
    if (content.size() > kMaxCredentialBytes) throw EOAuthError(named + " is too large for a credential");
  }
  if (std::ferror(file.get())) throw EOAuthError(named + " cannot be read");
  return content;
}

}  // namespace smtpqel
