// What keeps the library loaded: live automation objects, class factory server
// locks (each counts as one live object) and live class factories. The library
// may be unloaded only when all three are zero.
#pragma once

namespace smtpqel::server {

void ObjectCreated() noexcept;
void ObjectDestroyed() noexcept;
void LockTaken() noexcept;
// An unlock without a matching lock is ignored, so a client's extra unlock can
// never make the library look unused while an object still lives.
void LockReleased() noexcept;
void FactoryCreated() noexcept;
void FactoryDestroyed() noexcept;

// True when no object, lock or factory is alive.
bool CanUnload() noexcept;

}  // namespace smtpqel::server
