// The Winsock 1.1 subset on BSD sockets: start-up counting, inet_addr, and
// non-blocking TCP sockets whose events reach a notification window by the
// rules of SocketWatcher. Errors are reported with Winsock's numbers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/Platform.h"
#include "platform/SocketAddress.h"
#include "platform/posix/ErrorCodes.h"
#include "platform/posix/ThreadContext.h"

namespace smtpqel::platform {

using posix::FailWithErrno;
using posix::ThreadContext;

namespace {

std::atomic<int> startups{0};

int Fd(SocketHandle socket) { return static_cast<int>(socket); }

bool IsValid(SocketHandle socket) { return socket != kInvalidSocket && socket <= SocketHandle(INT32_MAX); }

}  // namespace

int WSAStartup() {
  startups.fetch_add(1);
  return 0;
}

int WSACleanup() {
  int count = startups.load();
  while (count > 0 && !startups.compare_exchange_weak(count, count - 1)) {
  }
  if (count > 0) return 0;
  posix::SetLastError(kWsaNotinitialised);
  return kSocketError;
}

std::uint32_t InetAddr(const std::string& text) { return ::inet_addr(text.c_str()); }

std::uint16_t Htons(std::uint16_t value) { return htons(value); }

SocketHandle Socket(NetAddress::Family family) {
  int fd = ::socket(family == NetAddress::Family::IPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    FailWithErrno(errno);
    return kInvalidSocket;
  }
  // SMTP runs in lock step and the header lines after DATA go out as small
  // writes with no reply in between: with Nagle's algorithm the last of them
  // waits for the server's delayed acknowledgement (40 ms a message on Linux).
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ThreadContext::Current()->Sockets().Created(fd);
  return static_cast<SocketHandle>(fd);
}

int WSAAsyncSelect(SocketHandle socket, WindowHandle window, std::uint32_t message, long events) {
  if (!IsValid(socket)) {
    posix::SetLastError(kWsaEnotsock);
    return kSocketError;
  }
  if (events != 0 && (window == nullptr || window->released)) {
    posix::SetLastError(kWsaEinval);
    return kSocketError;
  }
  // FIONBIO changes the one flag in one call (F_GETFL and F_SETFL take two).
  int on = 1;
  if (::ioctl(Fd(socket), FIONBIO, &on) < 0) return FailWithErrno(errno);
  ThreadContext& context = events != 0 ? *window->context : *ThreadContext::Current();
  context.Sockets().Select(Fd(socket), events != 0 ? window->id : 0, message, events);
  return 0;
}

int Connect(SocketHandle socket, const NetAddress& address, std::uint16_t port) {
  const TSocketAddress to = SocketAddressOf(address, port);
  int result = ::connect(Fd(socket), to.Get(), static_cast<socklen_t>(to.length));
  int error = result == 0 ? 0 : errno;
  ThreadContext& context = *ThreadContext::Current();
  error = context.Sockets().ConnectStarted(Fd(socket), error, context.QueueForPass());
  if (error == 0) return 0;
  return FailWithErrno(error == EINPROGRESS ? EWOULDBLOCK : error);
}

int Send(SocketHandle socket, const char* data, int length) {
  ssize_t sent = ::send(Fd(socket), data, length < 0 ? 0 : static_cast<std::size_t>(length), MSG_NOSIGNAL);
  if (sent >= 0) return static_cast<int>(sent);
  int error = errno;
  if (error == EAGAIN || error == EWOULDBLOCK) ThreadContext::Current()->Sockets().SendBlocked(Fd(socket));
  return FailWithErrno(error);
}

int Recv(SocketHandle socket, char* buffer, int length) {
  ssize_t received = ::recv(Fd(socket), buffer, length < 0 ? 0 : static_cast<std::size_t>(length), 0);
  int error = errno;
  posix::SocketWatcher& sockets = ThreadContext::Current()->Sockets();
  sockets.Received(Fd(socket));
  if (received > 0) return static_cast<int>(received);
  // A reset the watcher took from the system while announcing it.
  if (received == 0 || error == EAGAIN || error == EWOULDBLOCK) {
    if (int reset = sockets.ResetError(Fd(socket)); reset != 0) {
      posix::SetLastError(reset);
      return kSocketError;
    }
  }
  if (received == 0) return 0;
  return FailWithErrno(error);
}

int CloseSocket(SocketHandle socket) {
  if (!IsValid(socket)) {
    posix::SetLastError(kWsaEnotsock);
    return kSocketError;
  }
  ThreadContext::Current()->Sockets().Forget(Fd(socket));
  if (::close(Fd(socket)) == 0) return 0;
  return FailWithErrno(errno);
}

int WSAGetLastError() { return posix::LastError(); }

std::string LocalHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::optional<NetAddress> LocalAddress(SocketHandle socket) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (!IsValid(socket) || ::getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
  if (local.ss_family == AF_INET) return NetAddress::IPv4(reinterpret_cast<const sockaddr_in*>(&local)->sin_addr.s_addr);
  if (local.ss_family != AF_INET6) return std::nullopt;
  NetAddress address;
  address.family = NetAddress::Family::IPv6;
  std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(&local)->sin6_addr, 16);
  return address;
}

}  // namespace smtpqel::platform
