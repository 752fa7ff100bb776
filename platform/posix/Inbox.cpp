/*
 * Queues messages from several threads for one owner, with an eventfd to wake its wait. The list,
 * the flag and the eventfd's counter change together under the lock.
 */
#include "platform/posix/Inbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/Exception.h"

namespace smtpqel::platform::posix {

Inbox::Inbox() : wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (wake_fd_ < 0) throw Exception("Cannot create the message queue of this thread");
}

Inbox::~Inbox() { ::close(wake_fd_); }

void Inbox::Post(const QueuedMessage& message) {
  std::lock_guard lock(mutex_);
  messages_.push_back(message);
  waiting_.store(true, std::memory_order_release);
  // Only the message that makes the inbox non-empty signals: three posts before a drain add 1 to
  // the counter, not 3.
  if (messages_.size() == 1) {
    std::uint64_t one = 1;
    // Cannot fail short of a counter overflow, which one signal per batch rules out.
    [[maybe_unused]] ssize_t written = ::write(wake_fd_, &one, sizeof one);
  }
}

void Inbox::DrainInto(std::vector<QueuedMessage>& out) {
  if (!waiting_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mutex_);
  if (messages_.empty()) return;
  waiting_.store(false, std::memory_order_relaxed);
  out.insert(out.end(), messages_.begin(), messages_.end());
  messages_.clear();
  std::uint64_t count;
  // One read resets the counter to 0; under the lock it cannot swallow the signal of a later post.
  [[maybe_unused]] ssize_t read = ::read(wake_fd_, &count, sizeof count);
}

bool Inbox::HasMessages() const { return waiting_.load(std::memory_order_acquire); }

}  // namespace smtpqel::platform::posix
