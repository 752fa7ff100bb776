// A fast multi-connection SMTP sink for load tests, stress tests and soak
// runs, on a free loopback port of its own.
//
// One thread accepts connections and hands them to a fixed pool of workers
// (so the process's thread and handle count does not grow with the number of
// sessions); each worker serves one connection at a time with the plain
// lock-step dialogue: 220, 250 to HELO, EHLO, NOOP, MAIL and RCPT (550 to a
// recipient containing "reject"), RSET forgets the envelope, 354 to DATA, the
// message read to its end marker and un-stuffed, 250, 221 to QUIT and a close.
// Every message is kept with its envelope, or only counted when the sink is
// told not to keep them (a soak run, where kept messages would grow the
// process).
//
// Every wait has a bound: a connection that stays silent for the idle limit is
// dropped (and counted as a problem), and destruction stops every thread within
// a few tens of milliseconds.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSockets.h"

namespace smtpqel::testing_support {

struct SinkMessage {
  std::string from;                     // the MAIL FROM path as sent, angle brackets included
  std::vector<std::string> recipients;  // the RCPT TO paths accepted
  std::string data;                     // un-stuffed, end marker removed, lines ended by CR LF
};

class MailSink {
 public:
  explicit MailSink(int workers = 16, bool keepMessages = true, int idleLimitMs = 10000);
  ~MailSink();
  MailSink(const MailSink&) = delete;
  MailSink& operator=(const MailSink&) = delete;

  // "127.0.0.1:PORT", for the component's Server.
  std::string Server() const;
  // The same for an automation client's RemoteHost.
  std::wstring WideServer() const;
  bool Listening() const noexcept { return listener_ != kNoSocket; }

  std::vector<SinkMessage> Messages() const;
  // Messages accepted with 250, kept or not.
  std::size_t Count() const;
  // Waits up to ms for at least count messages; true when they are there.
  bool WaitForCount(std::size_t count, int ms) const;
  int Connections() const;
  // Sessions that ended without QUIT (dropped, broken or idle).
  std::size_t BrokenSessions() const;
  // Protocol slips of the clients (bare LF, a missing end marker, a connection
  // dropped while idle).
  std::vector<std::string> Problems() const;

 private:
  void AcceptLoop();
  void WorkLoop();
  // True when the client ended the session with QUIT.
  bool Serve(RawSocket client);
  bool Stopping() const;
  void Problem(std::string text);

  const bool keep_;
  const int idle_limit_ms_;
  RawSocket listener_ = kNoSocket;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable queue_changed_;
  mutable std::condition_variable arrived_;
  std::deque<RawSocket> queue_;
  bool stop_ = false;
  std::vector<SinkMessage> messages_;
  std::size_t message_count_ = 0;
  int connections_ = 0;
  std::size_t broken_ = 0;
  std::vector<std::string> problems_;

  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

}  // namespace smtpqel::testing_support
