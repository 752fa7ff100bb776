// How many file descriptors this process holds (native build: read from
// /proc), for tests that check a session leaves none behind.
#pragma once

#include <filesystem>

namespace smtpqel::testing_support {

inline int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

}  // namespace smtpqel::testing_support
