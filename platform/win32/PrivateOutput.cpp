#include "platform/PrivateOutput.h"

#include <cerrno>
#include <cstring>

namespace smtpqel {

// Windows files carry no owner-only mode bits to set here, and a link there
// is made by an administrator: the file is opened by its ANSI name as before.
std::FILE* OpenPrivateOutput(const std::string& path, TOutputMode mode, std::string& why) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), mode == TOutputMode::Append ? "ab" : "wb");
  if (!file) why = errno ? std::strerror(errno) : "unknown error";
  return file;
}

}  // namespace smtpqel
