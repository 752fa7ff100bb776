// The mailer object under Wine over a long run, against the in-process sink:
//   soak [SESSIONS]            SESSIONS sequential SendMail calls (10,000 by
//                              default) on one object with its SMTPLog file
//                              on; private bytes, working set and handles
//                              after session 100 and at the end, and the
//                              lines the log file received
//   concurrent [THREADS] [N]   THREADS objects on threads of their own, N
//                              messages each (8 x 250 = 2,000 by default),
//                              every message checked as the concurrency test does
// Exit status 0 when every session succeeded and every message arrived intact.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <windows.h>
#include <psapi.h>

#include "mailer_stress/ConcurrentSends.h"
#include "mailer_stress/HandleCount.h"
#include "support/MailSink.h"
#include "mailer_stress/MailerCalls.h"
#include "mailer/ServerLibrary.h"

using namespace mailer_stress;

namespace {

// One reading of the whole process, so the sink's own memory and handles are in the figures along
// with the mailer's.
struct Sample {
  SIZE_T PrivateBytes = 0, WorkingSet = 0;
  DWORD Handles = 0;
};

Sample Measure() {
  // GetProcessMemoryInfo is declared for the shorter structure; the size passed with the cast
  // pointer tells it that the extended one, which holds PrivateUsage, is there to fill. If the
  // call fails, the two memory figures stay 0.
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
  return {counters.PrivateUsage, counters.WorkingSetSize, ProcessHandleCount()};
}

void Print(const char* when, const Sample& s) {
  std::printf("%-22s private %9llu bytes  working set %9llu bytes  handles %lu\n", when,
              static_cast<unsigned long long>(s.PrivateBytes), static_cast<unsigned long long>(s.WorkingSet),
              static_cast<unsigned long>(s.Handles));
}

// SIZE_T is unsigned, so both sides are made signed before subtracting: 5000 after and 8000 before
// gives -3000 instead of a huge number.
long long Difference(SIZE_T after, SIZE_T before) {
  return static_cast<long long>(after) - static_cast<long long>(before);
}

// Counts LF bytes, so a last line without one is left out; a file that cannot be opened counts as
// 0 lines. Binary mode keeps a Ctrl-Z byte from ending the read early.
std::size_t LineCount(const std::wstring& path) {
  std::FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) return 0;
  std::size_t lines = 0;
  // c is an int so that EOF stays distinct from a 0xFF byte.
  for (int c; (c = std::fgetc(file)) != EOF;) lines += c == '\n';
  std::fclose(file);
  return lines;
}

int Soak(int sessions) {
  MailSink sink(4, /*keepMessages=*/false, 10000);
  if (!sink.Listening()) return 2;
  mailer_test::Ref<IDispatch> mailer = mailer_test::NewMailer();
  if (!mailer.get()) return 2;
  PutText(mailer.get(), L"RemoteHost", sink.WideServer());
  PutText(mailer.get(), L"FromAddress", L"soak@sender.test");
  PutText(mailer.get(), L"Recipient", L"soak@rcpt.test");
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring log = std::wstring(folder) + L"smtpqel-soak-" + std::to_wstring(GetCurrentProcessId()) + L".log";
  PutText(mailer.get(), L"SMTPLog", log);
  Sample first{};
  int failed = 0;
  const DWORD start = GetTickCount();
  for (int i = 1; i <= sessions; ++i) {
    PutText(mailer.get(), L"Subject", L"soak " + std::to_wstring(i));
    PutText(mailer.get(), L"BodyText", L"message " + std::to_wstring(i) + L" of the soak run");
    const SendResult sent = SendMail(mailer.get());
    if (sent.Result != S_OK || !sent.Sent) {
      if (++failed <= 5) std::printf("session %d failed: %s\n", i, Narrow(sent.LastError).c_str());
    }
    if (i == 100) {
      first = Measure();
      Print("after 100 sessions", first);
    }
  }
  const Sample last = Measure();
  Print(("after " + std::to_string(sessions) + " sessions").c_str(), last);
  std::printf("difference             private %+lld bytes  working set %+lld bytes  handles %+ld\n",
              Difference(last.PrivateBytes, first.PrivateBytes), Difference(last.WorkingSet, first.WorkingSet),
              static_cast<long>(last.Handles) - static_cast<long>(first.Handles));
  const bool arrived = sink.WaitForCount(static_cast<std::size_t>(sessions - failed), 5000);
  std::printf("%d sessions in %.1f s, %d failed, %zu arrived, log file %zu lines\n", sessions,
              (GetTickCount() - start) / 1000.0, failed, sink.Count(), LineCount(log));
  DeleteFileW(log.c_str());
  return failed == 0 && arrived && sink.Count() == static_cast<std::size_t>(sessions) ? 0 : 1;
}

int Concurrent(int threads, int perThread) {
  MailSink sink(threads * 2);
  if (!sink.Listening()) return 2;
  mailer_test::Library();
  SendConcurrently(sink, threads, 2);  // warm-up: what the process keeps from its first sessions
  SendConcurrently(sink, threads, 2);
  // Only this third call's outcome is kept; the two warm-up calls send 2 messages per thread and
  // their results are dropped.
  const ConcurrentOutcome run = SendConcurrently(sink, threads, perThread);
  for (std::size_t i = 0; i < run.Faults.size() && i < 20; ++i) std::printf("fault: %s\n", run.Faults[i].c_str());
  std::printf("%d threads x %d messages: %zu sent, %zu arrived, %zu faults, %.2f s (%.0f messages/s), "
              "handles %lu before, %lu after\n",
              threads, perThread, run.Sent, run.Arrived, run.Faults.size(), run.Seconds, run.Sent / run.Seconds,
              static_cast<unsigned long>(run.HandlesBefore), static_cast<unsigned long>(run.HandlesAfter));
  // The status rests on the fault list alone; the rate and the handle counts are for the reader to
  // judge.
  return run.Faults.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Unbuffered output shows each line of a long run at once, and keeps it if the process dies
  // later.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const std::string mode = argc > 1 ? argv[1] : "soak";
  if (mode == "soak") return Soak(argc > 2 ? std::atoi(argv[2]) : 10000);
  if (mode == "concurrent") return Concurrent(argc > 2 ? std::atoi(argv[2]) : 8, argc > 3 ? std::atoi(argv[3]) : 250);
  std::fprintf(stderr, "usage: mailer_soak_bench soak [SESSIONS] | concurrent [THREADS] [PER_THREAD]\n");
  return 2;
}
