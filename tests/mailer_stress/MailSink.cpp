/*
 * A pool of workers takes connections from one listener, and each worker speaks SMTP on its
 * connection until the session ends. LineReader cuts the byte stream into lines for Serve, which
 * gathers envelope and data and files each finished message under lock_. The stop flag is checked
 * between short polls, so the destructor can simply join the workers.
 */
#include "MailSink.h"

#include <chrono>

namespace mailer_stress {

using namespace smtpqel::testing_support;

namespace {

constexpr int kPollMs = 50;

// Reads CR LF terminated lines from one connection, each wait bounded.
class LineReader {
 public:
  LineReader(RawSocket socket, const std::atomic<bool>& stop, int idleLimitMs)
      : socket_(socket), stop_(stop), idleLimitMs_(idleLimitMs) {}

  // One line without its CR LF; false when the peer closed, failed, went idle
  // or the sink stops.
  bool Next(std::string& line) {
    int idle = 0;
    for (;;) {
      // The buffer is searched before the stop flag and the socket are looked at, so lines that
      // came together in one chunk are handed out without another wait.
      const std::size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        line.assign(buffer_, 0, end);
        buffer_.erase(0, end + 2);
        return true;
      }
      if (stop_.load() || idle >= idleLimitMs_) return false;
      if (!WaitReadable(socket_, kPollMs)) {
        // Idle time is counted in empty polls: a limit of 10000 ms is 200 polls of 50 ms. Any
        // received data, even part of a line, sets it back to zero.
        idle += kPollMs;
        continue;
      }
      char chunk[16384];
      const int got = Receive(socket_, chunk, sizeof chunk);
      if (got <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(got));
      idle = 0;
    }
  }

 private:
  RawSocket socket_;
  const std::atomic<bool>& stop_;
  int idleLimitMs_;
  std::string buffer_;
};

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string ArgumentAfterColon(const std::string& line) {
  const std::size_t colon = line.find(':');
  return colon == std::string::npos ? std::string() : line.substr(colon + 1);
}

}  // namespace

MailSink::MailSink(int workers, int idleLimitMs, bool keepMessages)
    : idleLimitMs_(idleLimitMs), keepMessages_(keepMessages) {
  listener_ = ListenOnLoopback(port_, 128);
  if (!Listening()) return;
  // The threads start in the constructor's body, when the members they use are already
  // initialised.
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

MailSink::~MailSink() {
  // The order matters: the workers poll the listener until they see the flag, so it is closed only
  // after all have been joined.
  stop_.store(true);
  for (std::thread& worker : workers_) worker.join();
  if (Listening()) CloseRawSocket(listener_);
}

std::wstring MailSink::Server() const { return L"127.0.0.1:" + std::to_wstring(port_); }

std::size_t MailSink::Count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return count_;
}

bool MailSink::WaitForCount(std::size_t count, int ms) const {
  std::unique_lock<std::mutex> hold(lock_);
  return arrived_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return count_ >= count; });
}

std::vector<SinkMessage> MailSink::Messages() const {
  std::lock_guard<std::mutex> hold(lock_);
  return messages_;
}

void MailSink::Work() {
  while (!stop_.load()) {
    RawSocket connection = kNoSocket;
    {
      // One worker at a time waits on the listener, so a readable listener
      // is accepted by exactly the worker that saw it.
      std::lock_guard<std::mutex> hold(acceptLock_);
      if (WaitReadable(listener_, kPollMs)) connection = Accept(listener_);
    }
    if (connection != kNoSocket) Serve(connection);
  }
}

void MailSink::Serve(RawSocket connection) {
  LineReader reader(connection, stop_, idleLimitMs_);
  SinkMessage message;
  bool quit = false;
  std::string line;
  bool ok = SendAll(connection, "220 sink ready\r\n");
  while (ok && reader.Next(line)) {
    // Without a space, find gives npos and the whole line is the verb, as with "QUIT"; "MAIL
    // FROM:<a>" gives "MAIL".
    const std::string verb = Upper(line.substr(0, line.find(' ')));
    if (verb == "HELO" || verb == "EHLO" || verb == "NOOP") {
      ok = SendAll(connection, "250 sink\r\n");
    } else if (verb == "MAIL") {
      message = SinkMessage{};
      message.MailFrom = ArgumentAfterColon(line);
      ok = SendAll(connection, "250 sender ok\r\n");
    } else if (verb == "RCPT") {
      const std::string recipient = ArgumentAfterColon(line);
      if (recipient.find("reject") != std::string::npos) {
        ok = SendAll(connection, "550 mailbox unavailable\r\n");
      } else {
        message.Recipients.push_back(recipient);
        ok = SendAll(connection, "250 recipient ok\r\n");
      }
    } else if (verb == "DATA") {
      ok = SendAll(connection, "354 go ahead\r\n");
      bool complete = false;
      while (ok && reader.Next(line)) {
        // The end mark is tested before un-stuffing. The other way round, a stuffed ".." would
        // become "." and end the message early.
        if (line == ".") {
          complete = true;
          break;
        }
        if (!line.empty() && line[0] == '.') line.erase(0, 1);
        message.Data += line;
        message.Data += "\r\n";
      }
      // The connection ended inside the data: the partial message is neither counted nor kept, and
      // the session counts as broken.
      if (!complete) break;
      {
        std::lock_guard<std::mutex> hold(lock_);
        // Count and store change under one lock and before the 250 reply, so a client that has
        // seen the reply finds its message here.
        ++count_;
        if (keepMessages_) messages_.push_back(std::move(message));
      }
      arrived_.notify_all();
      message = SinkMessage{};
      ok = SendAll(connection, "250 queued\r\n");
    } else if (verb == "RSET") {
      message = SinkMessage{};
      ok = SendAll(connection, "250 reset\r\n");
    } else if (verb == "QUIT") {
      SendAll(connection, "221 bye\r\n");
      quit = true;
      break;
    } else {
      ok = SendAll(connection, "500 unknown command\r\n");
    }
  }
  if (!quit) broken_.fetch_add(1);
  CloseRawSocket(connection);
}

}  // namespace mailer_stress
