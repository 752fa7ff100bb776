// The pass and the wait on the thread's Windows message queue, and the timer
// on a notification window of its own (SetTimer, WM_TIMER).
#include <functional>

#include "platform/Exception.h"
#include "platform/win32/NotifyWindows.h"

namespace smtpqel::platform {

namespace {

// A pass stops after this many messages, so that a handler that keeps
// posting to itself cannot hold the caller's wait in one pass forever.
constexpr int kMostMessagesPerPass = 10000;

}  // namespace

void ProcessMessages() {
  MSG message;
  for (int count = 0; count < kMostMessagesPerPass && ::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++count) {
    if (message.message == WM_QUIT) {
      // Not ours to act on: leave it for the thread's own message loop.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
    win32::RaiseKeptHandlerException();
  }
}

void WaitMessage(int timeoutMs) {
  // MWMO_INPUTAVAILABLE: also return for messages that were already in the
  // queue, not only for those that arrive after the call.
  ::MsgWaitForMultipleObjectsEx(0, nullptr, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
}

struct Timer::Impl {
  WindowHandle window = nullptr;
  std::function<void()> onTimer;
  UINT_PTR id = 0;  // a new id for every start, so a tick queued before a stop is recognised
  bool enabled = false;
};

Timer::Timer(std::function<void()> onTimer) : impl_(new Impl) {
  impl_->onTimer = std::move(onTimer);
  Impl* impl = impl_;
  try {
    impl_->window = AllocateHWnd([impl](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
      if (message != WM_TIMER) return DefWindowProc(impl->window, message, wParam, lParam);
      if (impl->enabled && wParam == impl->id) {
        // A copy, because the callback may destroy the timer that holds it.
        std::function<void()> callback = impl->onTimer;
        if (callback) callback();
      }
      return std::intptr_t{0};
    });
  } catch (...) {
    delete impl_;
    throw;
  }
}

Timer::~Timer() {
  if (impl_->enabled) ::KillTimer(impl_->window->hwnd, impl_->id);
  DeallocateHWnd(impl_->window);
  delete impl_;
}

void Timer::SetEnabled(bool enabled) {
  if (enabled && !impl_->enabled) {
    ++impl_->id;
    if (::SetTimer(impl_->window->hwnd, impl_->id, interval_ms_, nullptr) == 0) {
      throw Exception("Cannot start a timer");
    }
  } else if (!enabled && impl_->enabled) {
    ::KillTimer(impl_->window->hwnd, impl_->id);
  }
  impl_->enabled = enabled;
  enabled_ = enabled;
}

void Timer::SetInterval(std::uint32_t ms) {
  interval_ms_ = ms == 0 ? 1 : ms;
  // Setting a running timer again starts a fresh period with the new interval.
  if (impl_->enabled && ::SetTimer(impl_->window->hwnd, impl_->id, interval_ms_, nullptr) == 0) {
    throw Exception("Cannot start a timer");
  }
}

}  // namespace smtpqel::platform
