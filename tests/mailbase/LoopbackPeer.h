// The other end of a test connection, on 127.0.0.1 only: a listener on a free
// port, the sockets it accepts, and ways to make a connect hang or be refused.
// It uses the operating system's sockets directly (blocking, with bounded
// waits), independent of the back end under test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace smtpqel::test {

using RawSocket = std::intptr_t;
constexpr RawSocket kNoSocket = -1;

// One accepted connection.
class LoopbackPeer {
 public:
  LoopbackPeer() = default;
  explicit LoopbackPeer(RawSocket socket) : socket_(socket) {}
  ~LoopbackPeer();
  LoopbackPeer(LoopbackPeer&& other) noexcept;
  LoopbackPeer& operator=(LoopbackPeer&& other) noexcept;

  bool Valid() const { return socket_ != kNoSocket; }
  // Sends every byte (blocking).
  void SendAll(std::string_view bytes);
  // Receives until `count` bytes came, the peer closed, or timeoutMs passed.
  std::string Receive(std::size_t count, int timeoutMs);
  // Graceful close (FIN).
  void Close();
  // Abortive close: the other side sees a reset.
  void Reset();

 private:
  RawSocket socket_ = kNoSocket;
};

class LoopbackListener {
 public:
  // Listens on 127.0.0.1 with a port the system picks; backlog is the queue of
  // connections not yet accepted.
  explicit LoopbackListener(int backlog = 16);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t Port() const { return port_; }
  // "127.0.0.1:PORT", the form the component's Server takes.
  std::string Server() const;
  // The next connection within timeoutMs; an invalid peer when none came.
  LoopbackPeer Accept(int timeoutMs);
  // Fills the queue of a listener made with backlog 0 so that a further
  // connect gets no answer at all and stays under way.
  void FillQueue();

 private:
  RawSocket socket_ = kNoSocket;
  std::uint16_t port_ = 0;
  std::vector<RawSocket> fillers_;
};

// A loopback port with no listener: a connect to it is refused.
std::uint16_t RefusingPort();

}  // namespace smtpqel::test
