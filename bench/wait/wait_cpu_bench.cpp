// How much processor time the transport base uses while it waits for a server
// that never answers: a connection to a loopback peer that accepts and stays
// silent, then a wait for the first reply with a countdown of N seconds (the
// shape of the SMTP reader's wait). The wait must sleep between timer ticks;
// the goal is under 1 % of the wall time. With "--spin" the wait polls
// without sleeping instead, to show what the figure looks like when it fails.
//
// Prints "WAITING" as the wait begins, then one line of figures and
// "RESULT wall_s=... cpu_s=..." as soon as it ended, for scripts.
// Exit status 0 when the goal is met, 2 when not, 1 when the wait went wrong.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include "LoopbackPeer.h"
#include "mailbase/MailBase.h"

namespace {

constexpr double kGoalPercent = 1.0;

// User and kernel time of the whole process so far, in seconds.
double ProcessCpuSeconds() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto ticks = [](FILETIME t) { return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
#else
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
#endif
}

class SilentServerWait : public smtpqel::TMailBase {
 public:
  SilentServerWait(const std::string& server, int seconds) {
    SetServer(server);
    SetTimeOut(seconds);
  }
  void Open() {
    ResetFlags();
    Prepare();
    Connect();
  }
  // Waits for a reply that never comes; true when the countdown ended it.
  // spin: poll without sleeping, as a wait that never blocks would.
  bool WaitForReply(bool spin) {
    auto done = [this] { return FReadReady || FCanceled || FTimedOut || FAsyncError || FClosed; };
    StartTimer();
    if (spin) {
      do ProcessMessages();
      while (!done());
    } else {
      WaitUntil(done);
    }
    StopTimer();
    return FTimedOut && !FReadReady && !FClosed;
  }
  ~SilentServerWait() override { CloseSocket(); }
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const bool spin = argc > 2 && std::string(argv[2]) == "--spin";
  smtpqel::test::LoopbackListener silent;
  SilentServerWait wait(silent.Server(), seconds);
  wait.Open();
  smtpqel::test::LoopbackPeer peer = silent.Accept(2000);  // accepted, never answered

  // Tells a script that samples other processes (wineserver) when the wait begins.
  std::printf("WAITING\n");
  std::fflush(stdout);
  using Clock = std::chrono::steady_clock;
  const double cpuBefore = ProcessCpuSeconds();
  const auto wallBefore = Clock::now();
  const bool timedOut = wait.WaitForReply(spin);
  const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
  const double cpu = ProcessCpuSeconds() - cpuBefore;
  const double percent = 100.0 * cpu / wall;

  std::printf("wait of %d s on a silent server: wall %.3f s, process CPU %.4f s = %.3f %% of the wall time (goal < %.0f %%)\n",
              seconds, wall, cpu, percent, kGoalPercent);
  std::printf("RESULT wall_s=%.3f cpu_s=%.4f cpu_percent=%.3f\n", wall, cpu, percent);
  std::fflush(stdout);
  if (!timedOut || !peer.Valid()) {
    std::printf("the wait did not end by its countdown\n");
    return 1;
  }
  return percent < kGoalPercent ? 0 : 2;
}
