// soak_bench [SESSIONS] [--keep-log]: runs SESSIONS (default 10,000) whole
// sessions one after the other on one TSMTP against a sink in the same process
// on loopback, each message with a small body and one attachment, and prints
// resident memory (/proc/self/statm) and open descriptors (/proc/self/fd)
// after session 100 and after the last one.
//
// By default the bench clears the session log after each session, so that
// any growth elsewhere shows; --keep-log leaves the log to the component and
// names a log file, which receives every session's lines while memory keeps
// the latest session only: the figures must stay flat all the same, and the
// file's line count is printed at the end.
//
// Exit status: 0 when every session succeeded and the sink counted every
// message, 1 otherwise.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/MailSink.h"
#include "smtp/Smtp.h"

namespace {

class SoakSmtp : public smtpqel::TSMTP {
 public:
  void ClearLog() { FLog.Clear(); }
};

long ResidentPages() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident;
}

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  long sessions = 10000;
  bool keepLog = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep-log") == 0) {
      keepLog = true;
    } else {
      sessions = std::strtol(argv[i], nullptr, 10);
    }
  }
  if (sessions < 100) {
    std::fprintf(stderr, "usage: soak_bench [SESSIONS >= 100] [--keep-log]\n");
    return 2;
  }

  const std::filesystem::path attachment =
      std::filesystem::temp_directory_path() / ("soak_attachment_" + std::to_string(getpid()) + ".bin");
  {
    std::ofstream file(attachment, std::ios::binary);
    for (int i = 0; i < 3000; ++i) file.put(static_cast<char>(i * 7));
  }

  const std::filesystem::path logFile =
      std::filesystem::temp_directory_path() / ("soak_log_" + std::to_string(getpid()) + ".log");
  smtpqel::testing_support::MailSink sink(1, false, 10000);
  if (!sink.Listening()) {
    std::fprintf(stderr, "no loopback listener\n");
    return 1;
  }
  const long pageKiB = sysconf(_SC_PAGESIZE) / 1024;
  long failures = 0;
  long pagesAt100 = 0;
  int descriptorsAt100 = 0;
  const auto start = std::chrono::steady_clock::now();
  {
    SoakSmtp smtp;
    smtp.SetServer(sink.Server());
    smtp.SetTimeOut(10);
    smtp.SetFrom("Soak|soak@example.test");
    smtp.SetRecipient("sink@example.test");
    smtp.Attachments().Add(attachment.string());
    if (keepLog) smtp.SetLogFileName(logFile.string());
    for (long i = 1; i <= sessions; ++i) {
      smtp.SetSubject("soak " + std::to_string(i));
      smtp.Body().Clear();
      smtp.Body().Add("Session " + std::to_string(i) + " of the soak run.");
      smtp.Body().Add(".a line that starts with a dot");
      try {
        smtp.Send();
      } catch (const std::exception& e) {
        if (++failures <= 5) std::fprintf(stderr, "session %ld: %s\n", i, e.what());
      }
      if (!keepLog) smtp.ClearLog();
      if (i == 100) {
        pagesAt100 = ResidentPages();
        descriptorsAt100 = OpenDescriptors();
        std::printf("after session %6ld: resident %6ld pages (%ld KiB), %d open descriptors, log %zu lines\n", i,
                    pagesAt100, pagesAt100 * pageKiB, descriptorsAt100, smtp.Log().Count());
      }
    }
    const long pagesAtEnd = ResidentPages();
    const int descriptorsAtEnd = OpenDescriptors();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("after session %6ld: resident %6ld pages (%ld KiB), %d open descriptors, log %zu lines\n", sessions,
                pagesAtEnd, pagesAtEnd * pageKiB, descriptorsAtEnd, smtp.Log().Count());
    std::printf("difference: %+ld pages (%+ld KiB), %+d descriptors; %ld failed sessions, sink counted %d messages; "
                "%.1f s, %.0f sessions/s\n",
                pagesAtEnd - pagesAt100, (pagesAtEnd - pagesAt100) * pageKiB, descriptorsAtEnd - descriptorsAt100,
                failures, static_cast<int>(sink.Count()), seconds, sessions / seconds);
  }
  if (keepLog) {
    std::ifstream log(logFile, std::ios::binary);
    long lines = 0;
    for (char c; log.get(c);) lines += c == '\n';
    std::printf("log file: %ld lines\n", lines);
    std::filesystem::remove(logFile);
  }
  std::filesystem::remove(attachment);
  return failures == 0 && sink.Count() == static_cast<std::size_t>(sessions) ? 0 : 1;
}
