// Windows, posted messages, the pass, the wait and the timer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Recorder.h"

namespace smtpqel::test {
namespace {

namespace pf = platform;
using Clock = std::chrono::steady_clock;

// Checks that a window's handler and a timer's callback run only while the test processes
// messages, so posting or letting time go by has no visible effect on its own. Each test posts or
// enables something, runs a pass or a pump for a limited time, then compares a plain counter or
// the recorder's list. The negative checks pump again after the expected events, because a stray
// delivery would show only during processing.
TEST(PlatformMessages, PostedMessagesArriveInOrderDuringAPass) {
  Recorder recorder;
  // The pairs are (1, -1), (2, -2), (3, -3), so a swapped order or a lost sign in lParam shows.
  for (std::uintptr_t i = 1; i <= 3; ++i) pf::PostMessage(recorder.Window(), pf::kWmUser + 7, i, -static_cast<std::intptr_t>(i));
  EXPECT_TRUE(recorder.received.empty()) << "delivered outside message processing";
  pf::ProcessMessages();
  ASSERT_EQ(recorder.received.size(), 3u);
  for (std::uintptr_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(recorder.received[i - 1].message, pf::kWmUser + 7);
    EXPECT_EQ(recorder.received[i - 1].wParam, i);
    EXPECT_EQ(recorder.received[i - 1].lParam, -static_cast<std::intptr_t>(i));
  }
}

TEST(PlatformMessages, APassReturnsWhileAHandlerKeepsPostingToItself) {
  int calls = 0;
  pf::WindowHandle window = nullptr;
  // The handler captures the handle by reference because it is assigned only after AllocateHWnd
  // returns.
  window = pf::AllocateHWnd([&](std::uint32_t, std::uintptr_t, std::intptr_t) -> std::intptr_t {
    ++calls;
    pf::PostMessage(window, pf::kWmUser + 1, 0, 0);
    return 0;
  });
  pf::PostMessage(window, pf::kWmUser + 1, 0, 0);
  // Each handled message queues another, so a pass that ran until the queue was empty would never
  // return.
  pf::ProcessMessages();
  EXPECT_GE(calls, 1);
  pf::DeallocateHWnd(window);
  int before = calls;
  pf::ProcessMessages();
  EXPECT_EQ(calls, before) << "a message reached a destroyed window";
}

TEST(PlatformMessages, WindowMayDestroyItselfInItsHandler) {
  int calls = 0;
  pf::WindowHandle window = nullptr;
  window = pf::AllocateHWnd([&](std::uint32_t, std::uintptr_t, std::intptr_t) -> std::intptr_t {
    ++calls;
    pf::DeallocateHWnd(window);
    return 0;
  });
  pf::PostMessage(window, pf::kWmUser + 1, 0, 0);
  // Queued before the first handler call destroys the window, so this message must be dropped.
  pf::PostMessage(window, pf::kWmUser + 2, 0, 0);
  pf::ProcessMessages();
  pf::ProcessMessages();
  EXPECT_EQ(calls, 1);
}

TEST(PlatformMessages, WaitReturnsForAPostFromAnotherThreadOrAtItsBound) {
  Recorder recorder;
  auto start = Clock::now();
  pf::WaitMessage(150);
  // The limit is below the 150 ms asked for, leaving room for coarse system timers.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100)) << "an empty queue woke the wait";
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pf::PostMessage(recorder.Window(), pf::kWmUser + 3, 42, 0);
  });
  // Not an ASSERT, since leaving the test before join would destroy a joinable thread and end the
  // process.
  EXPECT_TRUE(PumpUntil([&] { return !recorder.received.empty(); }, 5000));
  poster.join();
  ASSERT_EQ(recorder.received.size(), 1u);
  EXPECT_EQ(recorder.received[0].wParam, 42u);
}

TEST(PlatformMessages, TimerTicksWhileEnabledAndNeverAfter) {
  int ticks = 0;
  pf::Timer timer([&] { ++ticks; });
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000u);
  timer.SetInterval(50);
  // Longer than two 50 ms periods, so a timer running while disabled would be caught.
  PumpFor(120);
  EXPECT_EQ(ticks, 0) << "a disabled timer ticked";
  timer.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }, 3000));
  timer.SetEnabled(false);
  int stopped = ticks;
  PumpFor(200);
  EXPECT_EQ(ticks, stopped);
}

TEST(PlatformMessages, TimerTicksOnlyDuringMessageProcessing) {
  int ticks = 0;
  pf::Timer timer([&] { ++ticks; });
  timer.SetInterval(20);
  timer.SetEnabled(true);
  // Seven whole 20 ms periods pass here, yet the single pass below must give one tick.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(ticks, 0);
  pf::ProcessMessages();
  EXPECT_EQ(ticks, 1) << "missed periods are not made up in a burst";
}

}  // namespace
}  // namespace smtpqel::test
