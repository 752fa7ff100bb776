// The random source on getrandom(2), which blocks only until the kernel's pool
// was first seeded and never returns predictable bytes after that.
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/Exception.h"
#include "platform/Platform.h"

namespace smtpqel::platform {

void RandomBytes(void* buffer, std::size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    const ssize_t got = getrandom(out, count, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Exception(std::string("The system random source failed: ") + std::strerror(errno));
    }
    out += got;
    count -= static_cast<std::size_t>(got);
  }
}

}  // namespace smtpqel::platform
