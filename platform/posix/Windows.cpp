// Notification windows, the message loop and the timer on the thread's own
// queue (there is no window system: a window is a handler with an id).
#include <chrono>

#include "platform/Platform.h"
#include "platform/posix/ThreadContext.h"

namespace smtpqel::platform {

using posix::ThreadContext;

WindowHandle AllocateHWnd(MessageHandler handler) {
  const std::shared_ptr<ThreadContext>& context = ThreadContext::Current();
  return context->CreateWindow(std::move(handler), context);
}

void DeallocateHWnd(WindowHandle window) {
  if (window == nullptr || window->released) return;
  // Keep the context alive even if this was the last reference to it.
  std::shared_ptr<ThreadContext> context = window->context;
  context->ReleaseWindow(window);
}

std::intptr_t DefWindowProc(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

bool PostMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (window == nullptr || window->released) return false;
  window->context->GetInbox()->Post(posix::QueuedMessage{window->id, message, wParam, lParam});
  return true;
}

void ProcessMessages() { ThreadContext::Current()->Pass(); }

void WaitMessage(int timeoutMs) { ThreadContext::Current()->Wait(timeoutMs); }

Timer::Timer(std::function<void()> onTimer) : impl_(new Impl) {
  impl_->context = ThreadContext::Current();
  impl_->onTimer = std::move(onTimer);
  impl_->interval = std::chrono::milliseconds(interval_ms_);
  impl_->context->Timers().Add(impl_);
}

Timer::~Timer() {
  impl_->context->Timers().Remove(impl_);
  delete impl_;
}

void Timer::SetEnabled(bool enabled) {
  if (enabled && !impl_->enabled) impl_->deadline = posix::Clock::now() + impl_->interval;
  impl_->enabled = enabled;
  enabled_ = enabled;
}

void Timer::SetInterval(std::uint32_t ms) {
  // A zero interval would tick in every pass; the shortest period is 1 ms.
  interval_ms_ = ms == 0 ? 1 : ms;
  impl_->interval = std::chrono::milliseconds(interval_ms_);
  if (impl_->enabled) impl_->deadline = posix::Clock::now() + impl_->interval;  // a fresh period
}

}  // namespace smtpqel::platform
