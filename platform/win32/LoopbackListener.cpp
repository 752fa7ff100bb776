// The loopback redirect listener on Winsock, waiting with select().
#include "platform/LoopbackListener.h"

#include <chrono>

#include "platform/win32/WindowsHeaders.h"

namespace smtpqel {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const char* what) {
  throw Exception(std::string("the loopback listener cannot ") + what + ": Winsock error " +
                  std::to_string(::WSAGetLastError()));
}

int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool Readable(SOCKET socket, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  timeval wait{ms / 1000, (ms % 1000) * 1000};
  const int n = ::select(0, &set, nullptr, nullptr, &wait);
  if (n == SOCKET_ERROR) Fail("wait");
  return n > 0;
}

std::string RequestTarget(SOCKET socket) {
  std::string head;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kLoopbackHeadWaitMs);
  while (!LoopbackHeadComplete(head)) {
    if (!Readable(socket, MsLeft(deadline))) break;
    char buffer[2048];
    const int n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  return LoopbackRequestTarget(head);
}

}  // namespace

struct TLoopbackListener::Impl {
  SOCKET listener = INVALID_SOCKET;
  SOCKET client = INVALID_SOCKET;
  unsigned short port = 0;
};

TLoopbackListener::TLoopbackListener() : impl_(std::make_unique<Impl>()) {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw Exception("the loopback listener cannot start Winsock");
  impl_->listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (impl_->listener == INVALID_SOCKET) {
    ::WSACleanup();
    Fail("open a socket");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl_->listener, 4) != 0 ||
      ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    const int saved = ::WSAGetLastError();
    ::closesocket(impl_->listener);
    ::WSACleanup();
    ::WSASetLastError(saved);
    Fail("bind 127.0.0.1");
  }
  impl_->port = ntohs(address.sin_port);
}

TLoopbackListener::~TLoopbackListener() {
  if (impl_->client != INVALID_SOCKET) ::closesocket(impl_->client);
  ::closesocket(impl_->listener);
  ::WSACleanup();
}

unsigned short TLoopbackListener::Port() const noexcept { return impl_->port; }

std::optional<std::string> TLoopbackListener::AwaitRequest(unsigned timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (!Readable(impl_->listener, MsLeft(deadline))) return std::nullopt;
    const SOCKET client = ::accept(impl_->listener, nullptr, nullptr);
    if (client == INVALID_SOCKET) {
      if (::WSAGetLastError() == WSAECONNRESET) continue;
      Fail("accept a connection");
    }
    std::string target = RequestTarget(client);
    if (!target.empty()) {
      impl_->client = client;
      return target;
    }
    ::closesocket(client);
  }
}

void TLoopbackListener::Answer(std::string_view html) {
  if (impl_->client == INVALID_SOCKET) return;
  const std::string reply = LoopbackReply(html);
  for (std::size_t sent = 0; sent < reply.size();) {
    const int n = ::send(impl_->client, reply.data() + sent, static_cast<int>(reply.size() - sent), 0);
    if (n <= 0) break;  // the browser went away: nothing more to tell it
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(impl_->client, SD_SEND);
  ::closesocket(impl_->client);
  impl_->client = INVALID_SOCKET;
}

}  // namespace smtpqel
