/*
 * Opens, connects, reads, writes and closes blocking TCP sockets on the loopback interface, with
 * the same calls for Winsock and BSD sockets. The platform differences sit in small helpers:
 * Native and Raw convert between the system's handle and RawSocket, turning an invalid handle into
 * kNoSocket, and WaitReady picks select or poll. Functions that create a socket call EnsureStarted
 * first, because Winsock refuses calls before WSAStartup. Returned handles are plain numbers
 * without an owner object, so the caller must end each one with CloseRawSocket or ResetRawSocket.
 */
#include "support/TestSockets.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <mutex>

namespace smtpqel::testing_support {

namespace {

#ifdef _WIN32
using NativeSocket = SOCKET;
void EnsureStarted() {
  static std::once_flag once;
  // Several test threads may open their first socket at once; call_once makes the others wait
  // until Winsock is up.
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}
NativeSocket Native(RawSocket s) { return static_cast<NativeSocket>(s); }
// SOCKET is unsigned, so a test for a negative value could not find a failure here; INVALID_SOCKET
// must be compared.
RawSocket Raw(NativeSocket s) { return s == INVALID_SOCKET ? kNoSocket : static_cast<RawSocket>(s); }
#else
using NativeSocket = int;
void EnsureStarted() {}
NativeSocket Native(RawSocket s) { return static_cast<NativeSocket>(s); }
RawSocket Raw(NativeSocket s) { return s < 0 ? kNoSocket : static_cast<RawSocket>(s); }
#endif

sockaddr_in LoopbackAddress(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

RawSocket ListenOnLoopback(std::uint16_t& port) { return ListenOnLoopback(port, 4); }

RawSocket ListenOnLoopback(std::uint16_t& port, int backlog) {
  EnsureStarted();
  const NativeSocket s = socket(AF_INET, SOCK_STREAM, 0);
  if (Raw(s) == kNoSocket) return kNoSocket;
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof address;
  // Binding to port 0 lets the system choose; getsockname then overwrites address with the port
  // chosen. On failure port keeps the caller's value.
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, backlog) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    CloseRawSocket(Raw(s));
    return kNoSocket;
  }
  port = ntohs(address.sin_port);
  return Raw(s);
}

RawSocket ListenOnIPv6Loopback(std::uint16_t& port) {
  EnsureStarted();
  const NativeSocket s = socket(AF_INET6, SOCK_STREAM, 0);
  if (Raw(s) == kNoSocket) return kNoSocket;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t length = sizeof address;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 4) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    CloseRawSocket(Raw(s));
    return kNoSocket;
  }
  port = ntohs(address.sin6_port);
  return Raw(s);
}

RawSocket ConnectToLoopback(std::uint16_t port) {
  EnsureStarted();
  const NativeSocket s = socket(AF_INET, SOCK_STREAM, 0);
  if (Raw(s) == kNoSocket) return kNoSocket;
  const sockaddr_in address = LoopbackAddress(port);
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    CloseRawSocket(Raw(s));
    return kNoSocket;
  }
  return Raw(s);
}

std::uint16_t FreeLoopbackPort() {
  std::uint16_t port = 0;
  const RawSocket s = ListenOnLoopback(port);
  // The listener only reserves a number, and is closed so that a server can bind it. Without a
  // listener port stays 0, and 0 is returned.
  if (s != kNoSocket) CloseRawSocket(s);
  return port;
}

namespace {

// Whether the socket becomes readable (or, with forWrite, can take more bytes)
// within ms milliseconds.
bool WaitReady(RawSocket socket, int ms, bool forWrite) {
#ifdef _WIN32
  fd_set set;
  FD_ZERO(&set);
  FD_SET(Native(socket), &set);
  // Splits milliseconds into seconds and microseconds: 1500 gives 1 and 500000.
  timeval limit{ms / 1000, (ms % 1000) * 1000};
  return select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, &limit) > 0;
#else
  pollfd p{Native(socket), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  int r;
  do {
    // A signal restarts the wait with the full ms.
    r = poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  // A hang-up or socket error also makes poll return 1, so the following recv or send is what
  // reports it.
  return r > 0;
#endif
}

}  // namespace

bool WaitReadable(RawSocket socket, int ms) { return WaitReady(socket, ms, false); }

RawSocket Accept(RawSocket listener) { return Raw(accept(Native(listener), nullptr, nullptr)); }

bool SendAll(RawSocket socket, std::string_view bytes) {
  // A client that stops reading (it refused a reply and closed) must not hold
  // the peer in a blocking send forever: Wine does not always wake a blocked
  // send when the other end goes away. So the bytes go out in pieces small
  // enough for a socket that reports room, and a peer that finds no room for
  // ten seconds gives up.
  constexpr std::size_t kPiece = 4096;
  // The limit starts anew for each piece, so a slow peer that keeps reading is not cut off.
  constexpr int kGiveUpMs = 10000;
  while (!bytes.empty()) {
    if (!WaitReady(socket, kGiveUpMs, true)) return false;
    const std::size_t piece = bytes.size() < kPiece ? bytes.size() : kPiece;
#ifdef _WIN32
    const int sent = send(Native(socket), bytes.data(), static_cast<int>(piece), 0);
#else
    // Without MSG_NOSIGNAL a peer that has closed would raise SIGPIPE and end the whole test
    // process.
    const auto sent = ::send(Native(socket), bytes.data(), piece, MSG_NOSIGNAL);
#endif
    if (sent <= 0) return false;
    // send may take less than the piece; only what it took is dropped.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

int Receive(RawSocket socket, char* buffer, int length) {
  return static_cast<int>(recv(Native(socket), buffer, length, 0));
}

void CloseRawSocket(RawSocket socket) {
  if (socket == kNoSocket) return;
#ifdef _WIN32
  closesocket(Native(socket));
#else
  close(Native(socket));
#endif
}

void ResetRawSocket(RawSocket socket) {
  if (socket == kNoSocket) return;
  linger option{};
  option.l_onoff = 1;
  // Lingering for zero seconds makes the close drop unsent data and send RST.
  option.l_linger = 0;
  setsockopt(Native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option), sizeof option);
  CloseRawSocket(socket);
}

}  // namespace smtpqel::testing_support
