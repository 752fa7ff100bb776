#include "platform/posix/TimerList.h"

#include <vector>

namespace smtpqel::platform::posix {

void TimerList::Add(Timer::Impl* timer) {
  timer->id = next_id_++;
  timers_.emplace(timer->id, timer);
}

void TimerList::Remove(Timer::Impl* timer) noexcept { timers_.erase(timer->id); }

void TimerList::FireDue(Clock::time_point now) {
  std::vector<std::uint64_t> due;
  for (const auto& [id, timer] : timers_) {
    if (timer->enabled && timer->deadline <= now) due.push_back(id);
  }
  for (std::uint64_t id : due) {
    // An earlier callback may have stopped, restarted or destroyed this timer.
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;
    Timer::Impl* timer = it->second;
    if (!timer->enabled || timer->deadline > now) continue;
    timer->deadline += timer->interval;
    if (timer->deadline <= now) timer->deadline = now + timer->interval;
    // A copy, because the callback may destroy the timer that holds it.
    std::function<void()> callback = timer->onTimer;
    if (callback) callback();
  }
}

std::optional<Clock::time_point> TimerList::NextDeadline() const {
  std::optional<Clock::time_point> nearest;
  for (const auto& [id, timer] : timers_) {
    if (timer->enabled && (!nearest || timer->deadline < *nearest)) nearest = timer->deadline;
  }
  return nearest;
}

}  // namespace smtpqel::platform::posix
