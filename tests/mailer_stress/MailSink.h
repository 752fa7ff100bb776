// A fast SMTP sink for the mailer stress tests: listens on a free loopback
// port and serves many sessions at once from a fixed pool of threads (so the
// process's thread and handle count does not grow with the number of
// sessions). Every accepted message is kept with its envelope, the data
// un-stuffed. A recipient containing "reject" is refused with 550.
//
// Every wait is bounded: an idle connection is dropped after the idle limit,
// and destruction stops every thread within about 100 ms.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSockets.h"

namespace mailer_stress {

struct SinkMessage {
  std::string MailFrom;                 // the MAIL FROM argument as sent
  std::vector<std::string> Recipients;  // each RCPT TO argument as sent
  std::string Data;                     // header and body, CR LF lines, un-stuffed
};

class MailSink {
 public:
  // keepMessages false: only count what arrives (a soak must not measure the
  // sink's own store).
  explicit MailSink(int workers = 16, int idleLimitMs = 10000, bool keepMessages = true);
  ~MailSink();
  MailSink(const MailSink&) = delete;
  MailSink& operator=(const MailSink&) = delete;

  bool Listening() const noexcept { return listener_ != smtpqel::testing_support::kNoSocket; }
  // "127.0.0.1:PORT".
  std::wstring Server() const;
  std::size_t Count() const;
  // Waits up to ms for at least count messages; true when they are there.
  bool WaitForCount(std::size_t count, int ms) const;
  std::vector<SinkMessage> Messages() const;
  // Sessions that ended without QUIT (dropped, broken or idle).
  std::size_t BrokenSessions() const noexcept { return broken_.load(); }

 private:
  void Work();
  void Serve(smtpqel::testing_support::RawSocket connection);

  smtpqel::testing_support::RawSocket listener_ = smtpqel::testing_support::kNoSocket;
  std::uint16_t port_ = 0;
  int idleLimitMs_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> broken_{0};
  std::mutex acceptLock_;
  mutable std::mutex lock_;
  mutable std::condition_variable arrived_;
  bool keepMessages_;
  std::size_t count_ = 0;
  std::vector<SinkMessage> messages_;
  std::vector<std::thread> workers_;
};

}  // namespace mailer_stress
