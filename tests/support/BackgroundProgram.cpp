/*
 * Spawns a program with its standard streams on /dev/null, polls until its port accepts a
 * connection, and stops and reaps it in the destructor. The process id ties the two together: it
 * is positive only while there is a child still to be reaped.
 */
#include "support/BackgroundProgram.h"

#ifndef _WIN32

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace smtpqel::testing_support {

namespace {

constexpr int kStopLimitMs = 5000;

// Probes by really connecting, so the program under test sees a connection that closes without
// sending a byte.
bool Listening(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

// posix_spawn does not search PATH, hence the full path in args[0]. At the deadline the
// constructor gives up with ready_ still false, but the child keeps running until the destructor.
BackgroundProgram::BackgroundProgram(std::vector<std::string> args, std::uint16_t port, int ms) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!started) return;
  pid_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!ready_ && std::chrono::steady_clock::now() < deadline) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is already reaped and its id may be reused, so the destructor must not signal
      // it.
      pid_ = -1;  // it ended on its own
      return;
    }
    ready_ = Listening(port);
    if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Asks with SIGTERM, polls up to 250 times (5000 / 20 ms), then kills. The last waitpid may block
// because SIGKILL cannot be ignored; it leaves no zombie.
BackgroundProgram::~BackgroundProgram() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status;
  for (int waited = 0; waited < kStopLimitMs; waited += 20) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
}

}  // namespace smtpqel::testing_support

#endif  // _WIN32
