#include "platform/PrivateOutput.h"

#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/win32/WindowsHeaders.h"

namespace smtpqel {

// Windows files carry no owner-only mode bits to set here, and a link there
// is made by an administrator: the file is opened by its ANSI name as before.
std::FILE* OpenPrivateOutput(const std::string& path, TOutputMode mode, std::string& why) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), mode == TOutputMode::Append ? "ab" : "wb");
  if (!file) why = errno ? std::strerror(errno) : "unknown error";
  return file;
}

// The temporary file is named by the process and a counter, beside path, so
// that the rename stays on one volume.
bool ReplacePrivateFile(const std::string& path, std::string_view content, std::string& why) {
  static std::atomic<unsigned> counter{0};
  const std::string temporary =
      path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) + ".tmp";
  errno = 0;
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) {
    why = errno ? std::strerror(errno) : "unknown error";
    return false;
  }
  const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size() &&
                       std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
  const int writeError = errno;
  if (std::fclose(file) != 0 || !written) {
    why = std::strerror(written ? errno : writeError);
    std::remove(temporary.c_str());
    return false;
  }
  if (!MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    why = "the file could not be replaced (error " + std::to_string(GetLastError()) + ")";
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace smtpqel
