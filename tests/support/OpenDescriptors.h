// How many file descriptors (natively, read from /proc) or handles (on
// Windows, from the system's handle table) this process holds, for tests that
// check a session leaves none behind.
#pragma once

#ifdef _WIN32
#include "mailer_stress/HandleCount.h"
#else
#include <filesystem>
#endif

namespace smtpqel::testing_support {

inline int OpenDescriptors() {
#ifdef _WIN32
  return static_cast<int>(mailer_stress::ProcessHandleCount());
#else
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
#endif
}

}  // namespace smtpqel::testing_support
