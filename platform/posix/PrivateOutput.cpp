/*
 * Writes files that are created with mode 0600, and refuses a path that ends in a symbolic link or
 * a file owned by another user. OpenPrivateOutput opens the file itself and checks the descriptor
 * before cutting any content. ReplacePrivateFile instead fills a temporary file beside the target
 * and renames it into place, so a reader finds the old content or the new, not a mixture. Both put
 * the reason for a failure into why.
 */
#include "platform/PrivateOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace smtpqel {
namespace {

std::string SystemReason(int error) { return std::strerror(error); }

// O_NOFOLLOW answers ELOOP for a final symbolic link, and for a path with too
// many links on the way; only the first is ours to name.
std::string OpenFailure(const std::string& path, int error) {
  struct stat info;
  if (error == ELOOP && lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    return "it is a symbolic link";
  return SystemReason(error);
}

}  // namespace

std::FILE* OpenPrivateOutput(const std::string& path, TOutputMode mode, std::string& why) {
  // No O_TRUNC: a file that is refused after fstat must keep its content.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (mode == TOutputMode::Append ? O_APPEND : 0);
  // The mode counts only when the file is created; an existing file keeps its own.
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) {
    why = OpenFailure(path, errno);
    return nullptr;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    why = SystemReason(errno);
    ::close(fd);
    return nullptr;
  }
  if (info.st_uid != geteuid()) {
    why = "it belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    ::close(fd);
    return nullptr;
  }
  // Truncation waits until the owner is known. It is limited to regular files because a pipe or
  // terminal cannot be cut.
  if (mode == TOutputMode::Replace && S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) {
    why = SystemReason(errno);
    ::close(fd);
    return nullptr;
  }
  // fdopen does not truncate, even with "wb". From here on the stream owns fd, and fclose closes
  // both.
  std::FILE* file = fdopen(fd, mode == TOutputMode::Append ? "ab" : "wb");
  if (!file) {
    why = SystemReason(errno);
    ::close(fd);
  }
  return file;
}

}  // namespace smtpqel

namespace smtpqel {

bool ReplacePrivateFile(const std::string& path, std::string_view content, std::string& why) {
  mode_t mode = 0600;
  struct stat existing;
  if (lstat(path.c_str(), &existing) == 0) {
    if (S_ISLNK(existing.st_mode)) {
      why = "it is a symbolic link";
      return false;
    }
    if (existing.st_uid != geteuid()) {
      why = "it belongs to another user (uid " + std::to_string(existing.st_uid) + ")";
      return false;
    }
    mode = existing.st_mode & 07777;
  }
  // The temporary file shares the target's directory because rename cannot cross file systems.
  // mkostemp overwrites the X's in place, so the string then holds the real name.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    why = SystemReason(errno);
    return false;
  }
  auto fail = [&](int error) {
    why = SystemReason(error);
    ::close(fd);
    ::unlink(temporary.c_str());
    return false;
  };
  if (fchmod(fd, mode) != 0) return fail(errno);
  // write may take fewer bytes than asked: after 10 of 25, the next call starts at byte 10.
  for (std::size_t done = 0; done < content.size();) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on
  // incomplete content.
  if (fsync(fd) != 0) return fail(errno);
  // The fail helper is not used from here on, since it would close fd a second time.
  if (::close(fd) != 0) {
    why = SystemReason(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    why = SystemReason(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace smtpqel
