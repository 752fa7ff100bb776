// What the encoder benchmarks share: wall time, and running a tool of the
// machine as a child with its wall time and peak resident set.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct ChildResult {
  int status = -1;
  double seconds = 0;
  long maxRssKiB = 0;
  double cpuSeconds = 0;  // user and system time of the child
  std::string output;
};

// Runs argv with stdout to a pipe (or /dev/null) and measures wall time and
// the child's peak resident set.
inline ChildResult RunChild(const std::vector<std::string>& args, bool captureOutput) {
  ChildResult result;
  int pipeFds[2] = {-1, -1};
  if (captureOutput && pipe(pipeFds) != 0) return result;
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int out = captureOutput ? pipeFds[1] : open("/dev/null", O_WRONLY);
    dup2(out, 1);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    if (captureOutput) close(pipeFds[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (captureOutput) {
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
  }
  struct rusage usage {};
  int status = 0;
  wait4(pid, &status, 0, &usage);
  result.seconds = Seconds(Clock::now() - start);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.maxRssKiB = usage.ru_maxrss;
  result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return result;
}

}  // namespace bench
