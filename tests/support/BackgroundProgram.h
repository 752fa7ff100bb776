// A program started for a test (a server that speaks no SMTP of its own,
// such as openssl s_server), ended by its process id when the object goes.
// Native build only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace smtpqel::testing_support {

class BackgroundProgram {
 public:
  // Starts args[0] (a full path) with its standard output and error on
  // /dev/null, then waits up to ms milliseconds for a listener on the
  // loopback port; Ready() tells whether one came.
  BackgroundProgram(std::vector<std::string> args, std::uint16_t port, int ms = 10000);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool Ready() const noexcept { return ready_; }

 private:
  int pid_ = -1;
  bool ready_ = false;
};

}  // namespace smtpqel::testing_support
