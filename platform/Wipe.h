// Overwrites memory that held a secret before it is reused or freed.
#pragma once

#include <cstddef>
#include <string>

namespace smtpqel::platform {

// Zeroes all of text's memory, also what lies past its end after it was
// shortened or cleared (growing to the capacity never reallocates), and
// leaves it empty.
inline void WipeString(std::string& text) noexcept {
  text.resize(text.capacity());
  // Through a volatile pointer, so the stores are not dropped as dead.
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

}  // namespace smtpqel::platform
