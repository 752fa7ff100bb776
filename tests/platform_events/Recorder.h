// A notification window that records every message it receives, and a
// message loop with a bound, for the back-end contract tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Platform.h"

namespace smtpqel::test {

struct Received {
  std::uint32_t message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
  std::uint16_t Event() const { return platform::SelectEvent(lParam); }
  std::uint16_t Error() const { return platform::SelectError(lParam); }
};

class Recorder {
 public:
  Recorder()
      : window_(platform::AllocateHWnd([this](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
          received.push_back({message, wParam, lParam});
          return std::intptr_t{0};
        })) {}
  ~Recorder() { platform::DeallocateHWnd(window_); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  platform::WindowHandle Window() const { return window_; }

  // How many recorded socket notifications carry this event.
  int CountEvent(std::uint16_t event) const {
    int count = 0;
    for (const Received& r : received) count += r.Event() == event ? 1 : 0;
    return count;
  }

  std::vector<Received> received;

 private:
  platform::WindowHandle window_;
};

// Holds one start-up of the socket library for the length of a test.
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

inline void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

}  // namespace smtpqel::test
