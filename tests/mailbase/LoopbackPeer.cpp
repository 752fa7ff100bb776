/*
 * Drives blocking IPv4 loopback sockets for tests, through Winsock on Windows and POSIX calls
 * elsewhere. A listener binds to a port the system picks, and each connection it accepts is handed
 * out as a movable peer that owns its socket and closes it when destroyed. Accept and Receive wait
 * in one select helper before they touch the socket, which is how a blocking socket gets a time
 * limit. A filled queue and a port bound without listening serve the tests that need a connect to
 * hang or to fail.
 */
#include "LoopbackPeer.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <stdexcept>
#include <utility>

namespace smtpqel::test {
namespace {

#ifdef _WIN32
using Native = SOCKET;
void CloseNative(RawSocket s) { ::closesocket(static_cast<Native>(s)); }
void MakeNonBlocking(RawSocket s) {
  u_long on = 1;
  ::ioctlsocket(static_cast<Native>(s), FIONBIO, &on);
}
// The test process needs the socket library started for its own sockets.
struct SocketLibrary {
  SocketLibrary() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
};
// The function-local static starts the library on the first call only, so NewSocket can call this
// every time.
void EnsureStarted() { static SocketLibrary library; }
#else
using Native = int;
void CloseNative(RawSocket s) { ::close(static_cast<Native>(s)); }
void MakeNonBlocking(RawSocket s) {
  int fd = static_cast<Native>(s);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}
void EnsureStarted() {}
#endif

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

RawSocket NewSocket() {
  EnsureStarted();
  Native s = ::socket(AF_INET, SOCK_STREAM, 0);
#ifdef _WIN32
  if (s == INVALID_SOCKET) throw std::runtime_error("test socket");
#else
  if (s < 0) throw std::runtime_error("test socket");
#endif
  return static_cast<RawSocket>(s);
}

// Whether s becomes readable within timeoutMs.
bool Readable(RawSocket s, int timeoutMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(static_cast<Native>(s), &set);
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  // select gives 0 on a time-out and a negative value on failure; both count as not readable. For
  // a listening socket, readable means a connection is waiting to be accepted.
  return ::select(static_cast<int>(s) + 1, &set, nullptr, nullptr, &limit) > 0;
}

std::uint16_t BoundPort(RawSocket s) {
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ::getsockname(static_cast<Native>(s), reinterpret_cast<sockaddr*>(&bound), &length);
  return ntohs(bound.sin_port);
}

}  // namespace

LoopbackPeer::~LoopbackPeer() { Close(); }

LoopbackPeer::LoopbackPeer(LoopbackPeer&& other) noexcept : socket_(std::exchange(other.socket_, kNoSocket)) {}

LoopbackPeer& LoopbackPeer::operator=(LoopbackPeer&& other) noexcept {
  // Without this test a self-move would close the very socket being kept.
  if (this != &other) {
    Close();
    socket_ = std::exchange(other.socket_, kNoSocket);
  }
  return *this;
}

void LoopbackPeer::SendAll(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the loop drops what went out and offers the rest.
    int sent = static_cast<int>(::send(static_cast<Native>(socket_), bytes.data(), static_cast<int>(bytes.size()), 0));
    if (sent <= 0) throw std::runtime_error("test peer send");
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::string LoopbackPeer::Receive(std::size_t count, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so data that arrives in pieces shares one timeoutMs instead of
  // restarting it.
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string received;
  char buffer[65536];
  while (received.size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0 || !Readable(socket_, static_cast<int>(left))) break;
    // Asks for no more than is missing, so bytes past count stay in the socket for the next call.
    // With count 70000, a full first read of 65536 leaves 4464 to ask for.
    std::size_t want = std::min(sizeof buffer, count - received.size());
    int n = static_cast<int>(::recv(static_cast<Native>(socket_), buffer, static_cast<int>(want), 0));
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  return received;
}

void LoopbackPeer::Close() {
  if (socket_ != kNoSocket) CloseNative(std::exchange(socket_, kNoSocket));
}

void LoopbackPeer::Reset() {
  if (socket_ == kNoSocket) return;
  // Lingering switched on with zero seconds makes the close drop unsent data and send a reset
  // instead of a FIN.
  linger abort{1, 0};
  ::setsockopt(static_cast<Native>(socket_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
  Close();
}

LoopbackListener::LoopbackListener(int backlog) : socket_(NewSocket()) {
  sockaddr_in address = Loopback(0);
  if (::bind(static_cast<Native>(socket_), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(static_cast<Native>(socket_), backlog) != 0) {
    // The destructor does not run when a constructor throws, so the socket has to be closed here.
    CloseNative(socket_);
    throw std::runtime_error("test listener");
  }
  port_ = BoundPort(socket_);
}

LoopbackListener::~LoopbackListener() {
  for (RawSocket filler : fillers_) CloseNative(filler);
  CloseNative(socket_);
}

std::string LoopbackListener::Server() const { return "127.0.0.1:" + std::to_string(port_); }

LoopbackPeer LoopbackListener::Accept(int timeoutMs) {
  if (!Readable(socket_, timeoutMs)) return LoopbackPeer();
  Native accepted = ::accept(static_cast<Native>(socket_), nullptr, nullptr);
#ifdef _WIN32
  if (accepted == INVALID_SOCKET) return LoopbackPeer();
#else
  if (accepted < 0) return LoopbackPeer();
#endif
  return LoopbackPeer(static_cast<RawSocket>(accepted));
}

void LoopbackListener::FillQueue() {
  // The first connection takes the only place in the queue; the others are
  // there in case the system keeps one more. None of them is waited for.
  for (int i = 0; i < 3; ++i) {
    RawSocket filler = NewSocket();
    // A blocking connect would stall the test itself once the queue has no room left.
    MakeNonBlocking(filler);
    sockaddr_in address = Loopback(port_);
    ::connect(static_cast<Native>(filler), reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Kept open until the listener is destroyed, because the fillers have to go on holding their
    // places.
    fillers_.push_back(filler);
  }
  Readable(socket_, 1000);  // the first one is in the queue
}

std::uint16_t RefusingPort() {
  // Bound but never put into listening state; the system's choice of port is read back before the
  // socket is closed.
  RawSocket s = NewSocket();
  sockaddr_in address = Loopback(0);
  ::bind(static_cast<Native>(s), reinterpret_cast<sockaddr*>(&address), sizeof address);
  std::uint16_t port = BoundPort(s);
  CloseNative(s);
  return port;
}

}  // namespace smtpqel::test
