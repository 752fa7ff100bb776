// The entrance of a thread's message queue that any thread may use: lookup
// workers post their completions here. An eventfd wakes the owner's wait; it is
// signaled only while messages are waiting, so a wait never wakes for nothing.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/posix/QueuedMessage.h"

namespace smtpqel::platform::posix {

class Inbox {
 public:
  // Raises Exception when no eventfd can be made.
  Inbox();
  ~Inbox();
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  // Safe from any thread.
  void Post(const QueuedMessage& message);
  // Appends every waiting message to out, in posting order, and clears the signal.
  void DrainInto(std::vector<QueuedMessage>& out);
  bool HasMessages() const;
  // Readable while messages are waiting.
  int WakeFd() const noexcept { return wake_fd_; }

 private:
  mutable std::mutex mutex_;
  std::vector<QueuedMessage> messages_;
  // Set while messages_ holds any: the owner's every pass looks, and an
  // empty inbox (nearly always) is then told without taking the lock.
  std::atomic<bool> waiting_{false};
  int wake_fd_;
};

}  // namespace smtpqel::platform::posix
