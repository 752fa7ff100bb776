// A fast multi-connection SMTP sink for load tests and soak runs, on a
// loopback port of its own.
//
// One thread accepts connections and hands them to a fixed pool of workers;
// each worker serves one connection at a time with the plain lock-step
// dialogue (220, 250 to HELO, MAIL and RCPT, 354 to DATA, the message read to
// its end marker and un-stuffed, 250, 221 to QUIT and a close). Every message
// is recorded with its envelope, or only counted when the sink is told not to
// keep them (a soak run, where kept messages would grow the process).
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

struct SunkMessage {
  std::string from;                     // the MAIL FROM path, angle brackets included
  std::vector<std::string> recipients;  // the RCPT TO paths
  std::string data;                     // un-stuffed, end marker removed, lines ended by CR LF
};

class MessageSink {
 public:
  MessageSink(int workers, bool keepMessages, int idleLimitMs = 10000);
  ~MessageSink();
  MessageSink(const MessageSink&) = delete;
  MessageSink& operator=(const MessageSink&) = delete;

  // "127.0.0.1:PORT", for the component's Server.
  std::string Server() const;
  bool Listening() const noexcept { return listener_ != kNoSocket; }

  std::vector<SunkMessage> Messages() const;
  // Messages accepted with 250, kept or not.
  int MessageCount() const;
  int Connections() const;
  // Protocol slips of the clients (bare LF, a missing end marker, a connection
  // dropped while idle).
  std::vector<std::string> Problems() const;

 private:
  void AcceptLoop();
  void WorkLoop();
  void Serve(RawSocket client);
  bool Stopping() const;
  void Problem(std::string text);

  const bool keep_;
  const int idle_limit_ms_;
  RawSocket listener_ = kNoSocket;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable queue_changed_;
  std::deque<RawSocket> queue_;
  bool stop_ = false;
  std::vector<SunkMessage> messages_;
  int message_count_ = 0;
  int connections_ = 0;
  std::vector<std::string> problems_;

  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

}  // namespace smtpqel::testing_support
