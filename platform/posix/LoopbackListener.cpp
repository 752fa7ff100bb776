// The loopback redirect listener on BSD sockets, waiting with poll().
#include "platform/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace smtpqel {
namespace {

using Clock = std::chrono::steady_clock;

// Reads errno itself, so it must be called before anything else can overwrite the failed call's
// value.
[[noreturn]] void Fail(const char* what) {
  throw Exception(std::string("the loopback listener cannot ") + what + ": " + std::strerror(errno));
}

// Never negative, because poll takes a negative timeout as a wait without limit. A deadline
// already past gives 0, which still looks once.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Whether fd became readable within ms.
bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&p, 1, ms);
    // Zero means the time ran out. A hangup or socket error also counts as readable; the recv or
    // accept that follows then reports it.
    if (n >= 0) return n > 0;
    if (errno != EINTR) Fail("wait");
  }
}

// The request target of the head read from fd, or "" when none came in time.
std::string RequestTarget(int fd) {
  std::string head;
  // One deadline covers the whole head, so a client sending a byte at a time cannot stretch the
  // wait.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kLoopbackHeadWaitMs);
  while (!LoopbackHeadComplete(head)) {
    if (!Readable(fd, MsLeft(deadline))) break;
    char buffer[2048];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  return LoopbackRequestTarget(head);
}

}  // namespace

// A descriptor of -1 means none. The client is the connection whose request AwaitRequest returned,
// kept open for Answer.
struct TLoopbackListener::Impl {
  int listener = -1;
  int client = -1;
  unsigned short port = 0;
};

TLoopbackListener::TLoopbackListener() : impl_(std::make_unique<Impl>()) {
  impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (impl_->listener < 0) Fail("open a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below writes the chosen one back into
  // address.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl_->listener, 4) != 0 ||
      ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // close may change errno, so the reason is kept across it. The destructor does not run for a
    // constructor that throws, hence the close by hand.
    const int saved = errno;
    ::close(impl_->listener);
    errno = saved;
    Fail("bind 127.0.0.1");
  }
  impl_->port = ntohs(address.sin_port);
}

// A client is still open here when a request was taken but never answered.
TLoopbackListener::~TLoopbackListener() {
  if (impl_->client >= 0) ::close(impl_->client);
  ::close(impl_->listener);
}

unsigned short TLoopbackListener::Port() const noexcept { return impl_->port; }

// Connections that bring no request target are closed and the wait goes on with the time left. One
// accepted just before the deadline still gets its own full wait for the head.
std::optional<std::string> TLoopbackListener::AwaitRequest(unsigned timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (!Readable(impl_->listener, MsLeft(deadline))) return std::nullopt;
    const int client = ::accept4(impl_->listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // The connection can vanish between poll and accept; that is no failure of the listener.
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      Fail("accept a connection");
    }
    std::string target = RequestTarget(client);
    if (!target.empty()) {
      impl_->client = client;
      return target;
    }
    ::close(client);
  }
}

void TLoopbackListener::Answer(std::string_view html) {
  // Without a pending request there is nothing to do, so a second Answer has no effect.
  if (impl_->client < 0) return;
  const std::string reply = LoopbackReply(html);
  for (std::size_t sent = 0; sent < reply.size();) {
    // send may take only part of the reply, so the loop goes on from sent. MSG_NOSIGNAL turns a
    // closed peer into an error result instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(impl_->client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the browser went away: nothing more to tell it
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(impl_->client, SHUT_WR);
  ::close(impl_->client);
  impl_->client = -1;
}

}  // namespace smtpqel
