// A one-shot HTTP listener on 127.0.0.1 for an OAuth 2.0 loopback redirect
// (RFC 8252, 7.3): it binds a free port, takes one request from the browser,
// hands over its request target (path and query) and answers it with a small
// HTML page. Reading the query is the caller's business.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Exception.h"

namespace smtpqel {

class TLoopbackListener {
 public:
  // Binds 127.0.0.1 on a port the system picks and listens. Raises Exception.
  TLoopbackListener();
  ~TLoopbackListener();
  TLoopbackListener(const TLoopbackListener&) = delete;
  TLoopbackListener& operator=(const TLoopbackListener&) = delete;

  unsigned short Port() const noexcept;

  // Waits at most timeoutMs for one HTTP request and returns its request
  // target ("/?code=...&state=..."); nullopt when the time ran out. A
  // connection that sends no request line in time is dropped and the wait
  // goes on. Raises Exception when the socket fails.
  std::optional<std::string> AwaitRequest(unsigned timeoutMs);

  // Answers the request AwaitRequest returned with html (200, text/html) and
  // closes its connection.
  void Answer(std::string_view html);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The parts both back ends share. How long an accepted connection may take
// to send its request head:
inline constexpr int kLoopbackHeadWaitMs = 5000;
// Whether head holds a whole request head (or more than a browser sends).
bool LoopbackHeadComplete(const std::string& head);
// The target of head's request line ("GET /?x HTTP/1.1" gives "/?x"); "" when there is none.
std::string LoopbackRequestTarget(const std::string& head);
// The whole HTTP answer that carries html.
std::string LoopbackReply(std::string_view html);

}  // namespace smtpqel
