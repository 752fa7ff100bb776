#include "platform/posix/ThreadContext.h"

#include <poll.h>
#include <sched.h>

#include <algorithm>
#include <chrono>

namespace smtpqel::platform::posix {

std::atomic<int> ThreadContext::live_contexts_{0};

ThreadContext::ThreadContext() noexcept { live_contexts_.fetch_add(1, std::memory_order_relaxed); }

ThreadContext::~ThreadContext() { live_contexts_.fetch_sub(1, std::memory_order_relaxed); }

const std::shared_ptr<ThreadContext>& ThreadContext::Current() {
  thread_local const std::shared_ptr<ThreadContext> context = std::make_shared<ThreadContext>();
  return context;
}

NotifyWindow* ThreadContext::CreateWindow(MessageHandler handler, std::shared_ptr<ThreadContext> self) {
  auto* window = new NotifyWindow{next_window_id_++, std::move(handler), std::move(self)};
  windows_.emplace(window->id, window);
  return window;
}

void ThreadContext::ReleaseWindow(NotifyWindow* window) {
  windows_.erase(window->id);
  lookups_.ForgetWindow(window->id);
  sockets_.ForgetWindow(window->id);
  if (window->dispatching > 0) {
    window->released = true;  // Deliver frees it once its handler returns
  } else {
    delete window;
  }
}

void ThreadContext::TakeInbox() {
  incoming_.clear();
  inbox_->DrainInto(incoming_);
  for (const QueuedMessage& message : incoming_) {
    if (message.origin == Origin::Lookup) {
      LookupRequest* request = lookups_.Find(message.originId);
      if (request == nullptr) continue;  // canceled while the worker ran
      request->completed = true;
    }
    queue_.push_back(message);
  }
}

bool ThreadContext::Wanted(const QueuedMessage& message) const {
  switch (message.origin) {
    case Origin::Lookup:
      return lookups_.Find(message.originId) != nullptr;
    case Origin::Socket:
      return sockets_.IsCurrent(message.originId);
    default:
      return true;
  }
}

namespace {

// Marks a window busy while its handler runs; a window released by its own
// handler is freed when the outermost call returns.
class HandlerCall {
 public:
  explicit HandlerCall(NotifyWindow* window) : window_(window) { ++window_->dispatching; }
  ~HandlerCall() {
    if (--window_->dispatching == 0 && window_->released) delete window_;
  }
  HandlerCall(const HandlerCall&) = delete;
  HandlerCall& operator=(const HandlerCall&) = delete;

 private:
  NotifyWindow* window_;
};

}  // namespace

void ThreadContext::Deliver(const QueuedMessage& message) {
  if (!Wanted(message)) return;
  auto it = windows_.find(message.window);
  if (it == windows_.end()) return;
  NotifyWindow* window = it->second;
  HandlerCall call(window);
  window->handler(message.message, message.wParam, message.lParam);
}

void ThreadContext::Pass() {
  TakeInbox();
  fds_.clear();
  sockets_.AddInterest(fds_);
  if (!fds_.empty() && ::poll(fds_.data(), fds_.size(), 0) > 0) sockets_.Collect(fds_, 0, queue_);
  if (queue_.empty()) {
    timers_.FireDue(Clock::now());
    return;
  }

  // Messages queued by the handlers of this pass wait for the next one, so a
  // handler that posts to itself cannot keep a pass from returning.
  std::vector<QueuedMessage> batch = std::move(spare_batch_);
  batch.clear();
  batch.swap(queue_);
  struct KeepStorage {
    std::vector<QueuedMessage>& batch;
    std::vector<QueuedMessage>& spare;
    ~KeepStorage() {
      batch.clear();
      if (batch.capacity() > spare.capacity()) spare.swap(batch);
    }
  } keep{batch, spare_batch_};
  for (std::size_t i = 0; i < batch.size(); ++i) {
    try {
      Deliver(batch[i]);
    } catch (...) {
      // The rest of the batch is still this thread's to deliver.
      queue_.insert(queue_.begin(), batch.begin() + static_cast<std::ptrdiff_t>(i) + 1, batch.end());
      throw;
    }
  }
  timers_.FireDue(Clock::now());
}

void ThreadContext::Wait(int timeoutMs) {
  if (!queue_.empty() || inbox_->HasMessages()) return;
  int timeout = timeoutMs < 0 ? -1 : timeoutMs;
  if (auto deadline = timers_.NextDeadline()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    int untilTick = static_cast<int>(std::clamp<decltype(left)>(left, 0, 24 * 3600 * 1000));
    timeout = timeout < 0 ? untilTick : std::min(timeout, untilTick);
  }
  if (timeout == 0) return;
  // Sessions side by side on one processor: a thread that is about to sleep
  // for its reply first lets the others that can run take their turn. The
  // reply mostly arrives meanwhile, and the poll below then returns at once:
  // one switch to the next thread instead of a sleep and a wake-up (which
  // the processor that received the packet asks for with an interrupt).
  // Alone, the yield returns at once and the poll waits as ever.
  if (live_contexts_.load(std::memory_order_relaxed) > 1) sched_yield();
  fds_.assign(1, pollfd{inbox_->WakeFd(), POLLIN, 0});
  sockets_.AddInterest(fds_);
  // What woke the wait is queued now: the next pass need not ask again.
  if (::poll(fds_.data(), fds_.size(), timeout) > 0) sockets_.Collect(fds_, 1, queue_);
}

}  // namespace smtpqel::platform::posix
