// The timers of one thread, kept as deadlines. A pass calls every timer whose
// deadline has come, once; the wait sleeps until the nearest deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/Platform.h"

namespace smtpqel::platform::posix {

class ThreadContext;
using Clock = std::chrono::steady_clock;

}  // namespace smtpqel::platform::posix

namespace smtpqel::platform {

struct Timer::Impl {
  std::shared_ptr<posix::ThreadContext> context;  // the thread whose passes tick it
  std::function<void()> onTimer;
  std::uint64_t id = 0;
  bool enabled = false;
  std::chrono::milliseconds interval{1000};
  posix::Clock::time_point deadline{};
};

}  // namespace smtpqel::platform

namespace smtpqel::platform::posix {

class TimerList {
 public:
  // Registers a timer of this thread and gives it its id.
  void Add(Timer::Impl* timer);
  void Remove(Timer::Impl* timer) noexcept;
  // Calls every enabled timer whose deadline is due, once each, and sets its
  // next deadline one interval after this tick (missed ticks are not made up).
  void FireDue(Clock::time_point now);
  // The nearest deadline of an enabled timer.
  std::optional<Clock::time_point> NextDeadline() const;

 private:
  std::unordered_map<std::uint64_t, Timer::Impl*> timers_;
  std::uint64_t next_id_ = 1;
};

}  // namespace smtpqel::platform::posix
