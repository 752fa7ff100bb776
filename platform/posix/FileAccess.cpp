#include "platform/FileAccess.h"

#include <sys/stat.h>
#include <unistd.h>

namespace smtpqel {

TFileAccess AccessOf(std::FILE* file) {
  TFileAccess access;
  struct stat info;
  if (!file || fstat(fileno(file), &info) != 0) return access;
  access.known = true;
  // A device (a terminal as /dev/stdin) belongs to the system, not to the one
  // who named it; a pipe of our own making (<(command)) is ours and private.
  access.checked = S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode);
  access.owner = static_cast<std::uint32_t>(info.st_uid);
  access.mode = static_cast<std::uint32_t>(info.st_mode & 07777);
  return access;
}

std::uint32_t CurrentUserId() { return static_cast<std::uint32_t>(geteuid()); }

}  // namespace smtpqel
