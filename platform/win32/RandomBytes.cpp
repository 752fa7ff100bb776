// The random source on BCryptGenRandom with the system-preferred generator,
// which needs no algorithm handle and is safe from any thread.
#include "platform/win32/WindowsHeaders.h"

#include <bcrypt.h>

#include <climits>
#include <string>

#include "platform/Exception.h"
#include "platform/Platform.h"

namespace smtpqel::platform {

void RandomBytes(void* buffer, std::size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    const ULONG chunk = count > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(count);
    const NTSTATUS status = BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) throw Exception("The system random source failed: status " + std::to_string(static_cast<long>(status)));
    out += chunk;
    count -= chunk;
  }
}

}  // namespace smtpqel::platform
