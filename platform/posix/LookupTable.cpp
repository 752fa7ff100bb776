/*
 * Holds one thread's lookups under handles drawn from a shared counter; dropping an entry gives up
 * only the table's own reference to the request.
 */
#include "platform/posix/LookupTable.h"

#include <atomic>

namespace smtpqel::platform::posix {
namespace {

// Process-wide, so that a handle of one thread never names a request of another.
std::atomic<AsyncHandle> next_handle{1};

}  // namespace

AsyncHandle LookupTable::Add(std::shared_ptr<LookupRequest> request) {
  // Relaxed order is enough: the counter only has to yield distinct numbers and publishes no other
  // data.
  AsyncHandle handle = next_handle.fetch_add(1, std::memory_order_relaxed);
  requests_.emplace(handle, std::move(request));
  return handle;
}

LookupRequest* LookupTable::Find(AsyncHandle handle) const {
  auto it = requests_.find(handle);
  return it == requests_.end() ? nullptr : it->second.get();
}

bool LookupTable::Remove(AsyncHandle handle) { return requests_.erase(handle) != 0; }

void LookupTable::ForgetWindow(std::uint64_t window) {
  for (auto it = requests_.begin(); it != requests_.end();) {
    if (it->second->window == window) {
      // erase returns the next entry, so only the other branch steps forward.
      it = requests_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace smtpqel::platform::posix
