// A notification window that records every message it receives, for the
// back-end contract tests.
#pragma once

#include <cstdint>
#include <vector>

#include "PlatformTestSupport.h"
#include "platform/Platform.h"

namespace smtpqel::test {

struct Received {
  std::uint32_t message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
  std::uint16_t Event() const { return platform::SelectEvent(lParam); }
  std::uint16_t Error() const { return platform::SelectError(lParam); }
};

class Recorder {
 public:
  Recorder()
      : window_(platform::AllocateHWnd([this](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
          received.push_back({message, wParam, lParam});
          return std::intptr_t{0};
        })) {}
  ~Recorder() { platform::DeallocateHWnd(window_); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  platform::WindowHandle Window() const { return window_; }

  // How many recorded socket notifications carry this event.
  int CountEvent(std::uint16_t event) const {
    int count = 0;
    for (const Received& r : received) count += r.Event() == event ? 1 : 0;
    return count;
  }

  std::vector<Received> received;

 private:
  platform::WindowHandle window_;
};

}  // namespace smtpqel::test
