// Everything one thread's message processing owns: its windows, its queue, the
// inbox other threads post into, its timers, its registered sockets and its
// pending lookups. A pass delivers what is waiting and returns; a wait sleeps
// in poll() until something would be delivered.
//
// Windows, timers and the lookup workers hold the context by shared pointer,
// so it outlives the thread-local slot that made it whatever the order of
// destruction at thread or process exit.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/Platform.h"
#include "platform/posix/Inbox.h"
#include "platform/posix/LookupTable.h"
#include "platform/posix/QueuedMessage.h"
#include "platform/posix/SocketWatcher.h"
#include "platform/posix/TimerList.h"

namespace smtpqel::platform {

struct NotifyWindow {
  std::uint64_t id = 0;
  MessageHandler handler;
  std::shared_ptr<posix::ThreadContext> context;
  int dispatching = 0;    // handler calls under way (they may nest)
  bool released = false;  // DeallocateHWnd was called during a handler call
};

}  // namespace smtpqel::platform

namespace smtpqel::platform::posix {

class ThreadContext {
 public:
  ThreadContext() noexcept;
  ~ThreadContext();
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;

  // The context of the calling thread, made on first use.
  static const std::shared_ptr<ThreadContext>& Current();

  NotifyWindow* CreateWindow(MessageHandler handler, std::shared_ptr<ThreadContext> self);
  void ReleaseWindow(NotifyWindow* window);

  // Messages for the next pass, from this thread.
  std::vector<QueuedMessage>& QueueForPass() noexcept { return queue_; }
  const std::shared_ptr<Inbox>& GetInbox() const noexcept { return inbox_; }

  // One pass: takes in the inbox, polls the sockets without waiting, delivers
  // every message queued before the pass began, then calls the timers that are due.
  void Pass();
  // Sleeps until a message, a socket event or a timer tick waits, or timeoutMs
  // passed (negative: no limit). While other threads of the process have a
  // context too, it first lets them run (see the definition).
  void Wait(int timeoutMs);

  TimerList& Timers() noexcept { return timers_; }
  SocketWatcher& Sockets() noexcept { return sockets_; }
  LookupTable& Lookups() noexcept { return lookups_; }

 private:
  void TakeInbox();
  bool Wanted(const QueuedMessage& message) const;
  void Deliver(const QueuedMessage& message);

  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  std::vector<QueuedMessage> queue_;
  std::vector<QueuedMessage> incoming_;  // scratch for the inbox's messages
  // Scratch kept between passes, so that a pass allocates nothing: the poll
  // entries, and the storage of a delivered batch (a nested pass finds it
  // taken and makes its own).
  std::vector<pollfd> fds_;
  std::vector<QueuedMessage> spare_batch_;
  std::unordered_map<std::uint64_t, NotifyWindow*> windows_;
  std::uint64_t next_window_id_ = 1;
  TimerList timers_;
  SocketWatcher sockets_;
  LookupTable lookups_;
  // How many contexts the process has: sessions side by side, when above one.
  static std::atomic<int> live_contexts_;
};

}  // namespace smtpqel::platform::posix
