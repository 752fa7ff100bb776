#include "support/MailSink.h"

#include <chrono>
#include <utility>

namespace smtpqel::testing_support {

namespace {

// How often a waiting thread looks at the stop flag.
constexpr int kSliceMs = 20;

std::string UpperVerb(const std::string& line) {
  std::string verb;
  for (char c : line) {
    if (c == ' ' || c == ':') break;
    verb += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  return verb;
}

// The path of "MAIL FROM:<a>" or "RCPT TO:<b>": everything after the first ":".
std::string PathOf(const std::string& line) {
  const std::size_t colon = line.find(':');
  return colon == std::string::npos ? std::string() : line.substr(colon + 1);
}

}  // namespace

MailSink::MailSink(int workers, bool keepMessages, int idleLimitMs)
    : keep_(keepMessages), idle_limit_ms_(idleLimitMs) {
  listener_ = ListenOnLoopback(port_, 128);
  if (listener_ == kNoSocket) return;
  acceptor_ = std::thread([this] { AcceptLoop(); });
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { WorkLoop(); });
}

MailSink::~MailSink() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  queue_changed_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& worker : workers_) worker.join();
  for (RawSocket left : queue_) CloseRawSocket(left);
  CloseRawSocket(listener_);
}

std::string MailSink::Server() const { return "127.0.0.1:" + std::to_string(port_); }

std::wstring MailSink::WideServer() const { return L"127.0.0.1:" + std::to_wstring(port_); }

std::vector<SinkMessage> MailSink::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::size_t MailSink::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return message_count_;
}

bool MailSink::WaitForCount(std::size_t count, int ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return message_count_ >= count; });
}

int MailSink::Connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

std::size_t MailSink::BrokenSessions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return broken_;
}

std::vector<std::string> MailSink::Problems() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return problems_;
}

bool MailSink::Stopping() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

void MailSink::Problem(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  problems_.push_back(std::move(text));
}

void MailSink::AcceptLoop() {
  while (!Stopping()) {
    if (!WaitReadable(listener_, kSliceMs)) continue;
    const RawSocket client = Accept(listener_);
    if (client == kNoSocket) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++connections_;
      queue_.push_back(client);
    }
    queue_changed_.notify_one();
  }
}

void MailSink::WorkLoop() {
  for (;;) {
    RawSocket client;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queue_changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      client = queue_.front();
      queue_.pop_front();
    }
    const bool quit = Serve(client);
    CloseRawSocket(client);
    if (!quit) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++broken_;
    }
  }
}

bool MailSink::Serve(RawSocket client) {
  std::string input;
  std::size_t scanned = 0;  // bytes of input already searched for what is awaited
  // Waits for more bytes within the idle limit; false when the client closed,
  // the sink is stopping, or the client stayed silent too long.
  auto fill = [&]() -> bool {
    for (int waited = 0; waited < idle_limit_ms_; waited += kSliceMs) {
      if (Stopping()) return false;
      if (!WaitReadable(client, kSliceMs)) continue;
      char buffer[64 * 1024];
      const int n = Receive(client, buffer, sizeof buffer);
      if (n <= 0) return false;
      input.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    Problem("a client stayed silent for the idle limit");
    return false;
  };
  auto readLine = [&](std::string& line) -> bool {
    for (;;) {
      const std::size_t end = input.find('\n', scanned);
      if (end != std::string::npos) {
        line = input.substr(0, end);
        input.erase(0, end + 1);
        scanned = 0;
        if (line.empty() || line.back() != '\r') {
          Problem("command line ended by a bare LF: " + line);
        } else {
          line.pop_back();
        }
        return true;
      }
      scanned = input.size();
      if (!fill()) return false;
    }
  };
  // The data starts as if CR LF had just been sent, so a first line "." ends it.
  auto readData = [&](std::string& data) -> bool {
    input.insert(0, "\r\n");
    scanned = 0;
    std::size_t end;
    for (;;) {
      end = input.find("\r\n.\r\n", scanned);
      if (end != std::string::npos) break;
      scanned = input.size() > 4 ? input.size() - 4 : 0;
      if (!fill()) {
        Problem("no end marker after " + std::to_string(input.size() - 2) + " bytes of data");
        return false;
      }
    }
    data.clear();
    std::size_t start = 2;
    while (start < end + 2) {
      const std::size_t lineEnd = input.find("\r\n", start);
      std::size_t first = start;
      if (input[first] == '.') ++first;
      data.append(input, first, lineEnd - first);
      data += "\r\n";
      start = lineEnd + 2;
    }
    input.erase(0, end + 5);
    scanned = 0;
    return true;
  };

  if (!SendAll(client, "220 sink ready\r\n")) return false;
  SinkMessage message;
  std::string line;
  while (readLine(line)) {
    const std::string verb = UpperVerb(line);
    std::string reply = "250 ok\r\n";
    if (verb == "MAIL") {
      message = {};
      message.from = PathOf(line);
    } else if (verb == "RCPT") {
      const std::string recipient = PathOf(line);
      if (recipient.find("reject") != std::string::npos) {
        reply = "550 mailbox unavailable\r\n";
      } else {
        message.recipients.push_back(recipient);
      }
    } else if (verb == "DATA") {
      if (!SendAll(client, "354 go ahead\r\n") || !readData(message.data)) return false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++message_count_;
        if (keep_) messages_.push_back(std::move(message));
      }
      arrived_.notify_all();
      message = {};
      reply = "250 queued\r\n";
    } else if (verb == "RSET") {
      message = {};
    } else if (verb == "QUIT") {
      SendAll(client, "221 bye\r\n");
      return true;
    } else if (verb != "HELO" && verb != "EHLO" && verb != "NOOP") {
      reply = "500 unknown command\r\n";
    }
    if (!SendAll(client, reply)) return false;
  }
  return false;
}

}  // namespace smtpqel::testing_support
