// The asynchronous lookups started on one thread. A request stays here from
// its start until its result was taken, it was canceled, or its window went
// away; a completion whose request is no longer here is never delivered. The
// worker that resolves a name holds its own reference to the request, so a
// cancel never frees memory the worker still writes.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/Platform.h"

namespace smtpqel::platform::posix {

struct LookupRequest {
  std::uint64_t window = 0;
  // Written by the worker before it posts the completion, read by the owner
  // after the completion was taken from the inbox.
  std::vector<NetAddress> addresses;    // both families, in the system's order
  std::uint16_t port = 0;               // network order
  bool completed = false;               // the completion has been queued for delivery
};

class LookupTable {
 public:
  // Adds a request and returns its handle (never 0, never reused).
  AsyncHandle Add(std::shared_ptr<LookupRequest> request);
  // The request, or null when it was canceled or released.
  LookupRequest* Find(AsyncHandle handle) const;
  // Forgets the request; false when it is not known.
  bool Remove(AsyncHandle handle);
  void ForgetWindow(std::uint64_t window);

 private:
  std::unordered_map<AsyncHandle, std::shared_ptr<LookupRequest>> requests_;
};

}  // namespace smtpqel::platform::posix
