// One message waiting in a thread's queue, and where it came from.
#pragma once

#include <cstdint>

namespace smtpqel::platform::posix {

// What produced a message. A lookup completion or a socket event is dropped
// when its turn comes if the request was canceled or the socket closed in the
// meantime; a posted message is always delivered while its window lives.
enum class Origin : std::uint8_t { Posted, Lookup, Socket };

struct QueuedMessage {
  std::uint64_t window = 0;  // id of the target window
  std::uint32_t message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
  Origin origin = Origin::Posted;
  std::uint64_t originId = 0;  // the lookup's handle or the socket's serial
};

}  // namespace smtpqel::platform::posix
