// What tests of the platform and the transport base share: the thread's
// message loop run with a bound, and a start-up of the socket library.
#pragma once

#include <chrono>
#include <functional>

#include "platform/Platform.h"

namespace smtpqel::test {

// Whether a peer's reset must arrive as WSAECONNRESET. Linux and Windows
// report it so; Wine 8 reports a reset like an orderly close (a close
// notification with error 0, then Recv 0), so there either form is accepted.
#ifdef _WIN32
constexpr bool kResetAlwaysReported = false;
#else
constexpr bool kResetAlwaysReported = true;
#endif

// Holds one start-up of the socket library for the length of a test (on
// Windows nothing works without one).
struct SocketLibrary {
  SocketLibrary() { platform::WSAStartup(); }
  ~SocketLibrary() { platform::WSACleanup(); }
  SocketLibrary(const SocketLibrary&) = delete;
  SocketLibrary& operator=(const SocketLibrary&) = delete;
};

// Runs the message loop until done() holds or limitMs passed; returns done().
inline bool PumpUntil(const std::function<bool()>& done, int limitMs) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    platform::ProcessMessages();
    if (done()) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    platform::WaitMessage(static_cast<int>(left));
  }
}

// Runs the message loop for about ms milliseconds.
inline void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

}  // namespace smtpqel::test
