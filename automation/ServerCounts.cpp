#include "automation/ServerCounts.h"

#include <atomic>

namespace smtpqel::server {
namespace {

// Objects are apartment-threaded: threads of their own create and release
// them, take locks and ask for factories at the same time.
std::atomic<long> objects{0};
std::atomic<long> locks{0};
std::atomic<long> factories{0};

}  // namespace

void ObjectCreated() noexcept { ++objects; }
void ObjectDestroyed() noexcept { --objects; }
void LockTaken() noexcept { ++locks; }

void LockReleased() noexcept {
  long held = locks.load();
  while (held > 0 && !locks.compare_exchange_weak(held, held - 1)) {
  }
}

void FactoryCreated() noexcept { ++factories; }
void FactoryDestroyed() noexcept { --factories; }

bool CanUnload() noexcept { return objects == 0 && locks == 0 && factories == 0; }

}  // namespace smtpqel::server
