// connection_bench MODE SERVER COUNT [THREADS]: sends COUNT small messages to
// SERVER ("127.0.0.1:PORT") and prints the wall time and the rate.
//   each     one TSMTP, one connection per message, one after the other
//   kept     one TSMTP, every message over one kept, pipelined connection
//   threads  THREADS threads with a TSMTP each, one connection per message,
//            COUNT messages in all, taken from a shared counter, in lock step
//   threads-pipelined  the same with Pipelining set (EHLO, and the envelope
//            in one write where the server offers PIPELINING)
// Exits 1 at the first failed message.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "smtp/Smtp.h"

namespace {

void SetUp(smtpqel::TSMTP& smtp, const char* server) {
  smtp.SetServer(server);
  smtp.SetFrom("bench@example.com");
  smtp.SetRecipient("sink@example.com");
  smtp.SetSubject("bench");
  smtp.Body().Add("A short message, one of many.");
  // An assigned handler stands in for the message passes per phase change,
  // as in the command-line sender.
  smtp.OnStatusChange = [](smtpqel::TSMTP&) {};
}

bool SendOne(smtpqel::TSMTP& smtp, long number) {
  try {
    smtp.Send();
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "message %ld failed: %s\n", number, e.what());
    return false;
  }
}

bool SendInOneThread(const char* server, long count, bool keep) {
  smtpqel::TSMTP smtp;
  SetUp(smtp, server);
  smtp.SetKeepConnection(keep);
  smtp.SetPipelining(keep);
  for (long i = 0; i < count; ++i)
    if (!SendOne(smtp, i + 1)) return false;
  smtp.Disconnect();
  return true;
}

bool SendInThreads(const char* server, long count, int threads, bool pipelined) {
  std::atomic<long> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      smtpqel::TSMTP smtp;
      SetUp(smtp, server);
      smtp.SetPipelining(pipelined);
      for (long i = next++; i < count && !failed; i = next++)
        if (!SendOne(smtp, i + 1)) failed = true;
    });
  }
  for (std::thread& worker : workers) worker.join();
  return !failed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 4 ? argv[1] : "";
  const bool threaded = mode == "threads" || mode == "threads-pipelined";
  if ((mode != "each" && mode != "kept" && !threaded) || argc != (threaded ? 5 : 4)) {
    std::fprintf(stderr, "usage: connection_bench each|kept SERVER COUNT | threads|threads-pipelined SERVER COUNT THREADS\n");
    return 2;
  }
  const long count = std::strtol(argv[3], nullptr, 10);
  const auto start = std::chrono::steady_clock::now();
  const bool ok = threaded ? SendInThreads(argv[2], count, std::atoi(argv[4]), mode == "threads-pipelined")
                           : SendInOneThread(argv[2], count, mode == "kept");
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  if (!ok) return 1;
  std::printf("%ld messages in %.3f s, %.0f msg/s\n", count, wall.count(), count / wall.count());
  return 0;
}
