// The thread's message loop run with a bound, for tests that wait for
// notifications or ticks.
#pragma once

#include <chrono>
#include <functional>

#include "platform/Platform.h"

namespace smtpqel::test {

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
