/*
 * Turns poll() readiness into queued socket messages, with per-socket state deciding what to ask
 * for and what to report. A pass runs AddInterest, then poll(), then Collect on the same vector,
 * since Collect reads the requested bits as well as the returned ones. Reporting data or room
 * disarms that event until Received or SendBlocked arms it again. sockets_ and serials_ change
 * together, so a queued message whose socket was forgotten can be told by its serial.
 */
#include "platform/posix/SocketWatcher.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "platform/Platform.h"
#include "platform/posix/ErrorCodes.h"

namespace smtpqel::platform::posix {
namespace {

bool IsConnected(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

// Reading SO_ERROR also clears it, so a second call would return 0 for the same failure. If
// getsockopt itself fails, its errno stands in for the result.
int PendingError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

// Failures of a connect that the network gives (Winsock reports them in the
// connect notification, never as the result of connect itself).
bool IsNetworkConnectFailure(int error) {
  return error == ECONNREFUSED || error == ENETUNREACH || error == EHOSTUNREACH || error == ETIMEDOUT;
}

}  // namespace

void SocketWatcher::Select(int fd, std::uint64_t window, std::uint32_t message, long events) {
  if (events == 0) {
    Forget(fd);
    return;
  }
  // A repeated select keeps the existing state: the serial stays, so messages already queued
  // remain current, and a read already reported is not reported again before Received.
  auto [it, added] = sockets_.try_emplace(fd);
  State& state = it->second;
  if (added) {
    state.serial = next_serial_++;
    serials_.emplace(state.serial, fd);
    const auto fresh = std::find(fresh_.begin(), fresh_.end(), fd);
    const bool known = fresh != fresh_.end();
    if (known) fresh_.erase(fresh);
    // A socket not announced through Created may have been connected before it came here, so the
    // system is asked. Otherwise it stays Idle, and out of poll(), until ConnectStarted.
    if (!known && IsConnected(fd)) {
      state.phase = Phase::Connected;
      state.writeArmed = true;  // a connected socket is writable: FD_WRITE follows the select
    }
  }
  state.window = window;
  state.message = message;
  state.events = events;
  state.muted = false;
}

int SocketWatcher::ConnectStarted(int fd, int error, std::vector<QueuedMessage>& out) {
  auto it = sockets_.find(fd);
  if (it == sockets_.end()) return error;
  State& state = it->second;
  if (error == 0) {
    FinishConnect(fd, state, 0, out);
    return 0;
  }
  if (error == EINPROGRESS) {
    state.phase = Phase::Connecting;
    state.muted = false;
    return EWOULDBLOCK;
  }
  // ECONNREFUSED, for example, queues the connect notification with its Winsock code and the
  // caller gets EWOULDBLOCK; an error outside the list goes back unchanged and queues nothing.
  if (IsNetworkConnectFailure(error)) {
    FinishConnect(fd, state, error, out);
    return EWOULDBLOCK;
  }
  return error;
}

void SocketWatcher::Received(int fd) {
  auto it = sockets_.find(fd);
  if (it == sockets_.end()) return;
  it->second.readArmed = true;
  it->second.muted = false;
}

void SocketWatcher::SendBlocked(int fd) {
  auto it = sockets_.find(fd);
  if (it == sockets_.end()) return;
  it->second.writeArmed = true;
  it->second.muted = false;
}

int SocketWatcher::ResetError(int fd) const {
  auto it = sockets_.find(fd);
  return it == sockets_.end() ? 0 : it->second.resetError;
}

void SocketWatcher::Forget(int fd) {
  // Done even for an unregistered socket: the system reuses descriptor numbers, and a stale entry
  // would make a later socket with this number skip the IsConnected check.
  fresh_.erase(std::remove(fresh_.begin(), fresh_.end(), fd), fresh_.end());
  auto it = sockets_.find(fd);
  if (it == sockets_.end()) return;
  // The serial is read from the entry, so this comes before the entry is erased. A later Select of
  // the same descriptor draws a new serial, which keeps old queued messages from matching it.
  serials_.erase(it->second.serial);
  sockets_.erase(it);
}

void SocketWatcher::ForgetWindow(std::uint64_t window) {
  for (auto it = sockets_.begin(); it != sockets_.end();) {
    if (it->second.window == window) {
      serials_.erase(it->second.serial);
      it = sockets_.erase(it);
    } else {
      ++it;
    }
  }
}

bool SocketWatcher::IsCurrent(std::uint64_t serial) const { return serials_.count(serial) != 0; }

short SocketWatcher::Interest(const State& state) const {
  if (state.muted) return 0;
  switch (state.phase) {
    case Phase::Connecting:
      return POLLOUT;
    case Phase::Connected: {
      short interest = 0;
      // POLLRDHUP tells data from the end of the stream without a peek.
      if (state.readArmed && !state.closed && (state.events & (kFdRead | kFdClose))) interest |= POLLIN | POLLRDHUP;
      if (state.writeArmed && (state.events & kFdWrite)) interest |= POLLOUT;
      return interest;
    }
    default:
      return 0;
  }
}

void SocketWatcher::AddInterest(std::vector<pollfd>& fds) const {
  for (const auto& [fd, state] : sockets_) {
    short interest = Interest(state);
    // poll() reports POLLERR and POLLHUP even when no bits are requested, so a socket without
    // interest must be left out rather than added with 0.
    if (interest != 0) fds.push_back(pollfd{fd, interest, 0});
  }
}

void SocketWatcher::Collect(const std::vector<pollfd>& fds, std::size_t first, std::vector<QueuedMessage>& out) {
  constexpr short kTrouble = POLLERR | POLLHUP;
  for (std::size_t i = first; i < fds.size(); ++i) {
    const pollfd& entry = fds[i];
    if (entry.revents == 0) continue;
    auto it = sockets_.find(entry.fd);
    if (it == sockets_.end()) continue;
    State& state = it->second;
    if (state.phase == Phase::Connecting) {
      // Writable without trouble: connected, and nothing to ask the system.
      int error = entry.revents == POLLOUT ? 0 : PendingError(entry.fd);
      // Hung up without an error and without becoming writable: the connect
      // did not succeed all the same.
      if (error == 0 && !(entry.revents & POLLOUT)) error = ECONNREFUSED;
      FinishConnect(entry.fd, state, error, out);
      continue;
    }
    bool changed = false;
    // Trouble bits arrive unasked, so the requested bits decide what they count for: with only
    // POLLOUT requested, a POLLHUP gives a write notification and no peek.
    if ((entry.events & POLLIN) && (entry.revents & (POLLIN | POLLRDHUP | kTrouble))) {
      if ((entry.revents & (POLLRDHUP | kTrouble)) == 0) {
        // Data and no end in sight: readable for certain.
        state.readArmed = false;
        Notify(entry.fd, state, kFdRead, 0, out);
        changed = true;
      } else {
        changed = CheckReadable(entry.fd, state, out);
      }
    }
    if ((entry.events & POLLOUT) && (entry.revents & (POLLOUT | kTrouble))) {
      // On a broken connection the Send that follows reports the error.
      state.writeArmed = false;
      Notify(entry.fd, state, kFdWrite, 0, out);
      changed = true;
    }
    // poll() is level-triggered and would return at once for the same condition. The socket sits
    // out until a new select, a Recv, a blocked Send or a connect step clears the flag.
    if (!changed) state.muted = true;
  }
}

void SocketWatcher::Notify(int fd, const State& state, long event, int winsockError,
                           std::vector<QueuedMessage>& out) const {
  // Events that were not selected are dropped here, after the caller has already changed the
  // state.
  if (!(state.events & event)) return;
  out.push_back(QueuedMessage{state.window, state.message, static_cast<std::uintptr_t>(fd),
                              MakeSelectParam(static_cast<std::uint16_t>(event), static_cast<std::uint16_t>(winsockError)),
                              Origin::Socket, state.serial});
}

void SocketWatcher::FinishConnect(int fd, State& state, int error, std::vector<QueuedMessage>& out) {
  state.muted = false;
  if (error != 0) {
    state.phase = Phase::Failed;
    state.closed = true;
    Notify(fd, state, kFdConnect, WinsockErrorFromErrno(error), out);
    return;
  }
  state.phase = Phase::Connected;
  // The write notification is queued right below, behind the connect one, so poll() must not
  // produce a second one before a Send blocks.
  state.writeArmed = false;
  Notify(fd, state, kFdConnect, 0, out);
  Notify(fd, state, kFdWrite, 0, out);
}

// Peeks one byte without consuming it, so waiting data is reported before the end of the stream.
// With 10 bytes followed by a close, the peek gives 1 and a read notification; once they are read
// and Received has armed the socket again, it gives 0 and the close follows with error 0.
bool SocketWatcher::CheckReadable(int fd, State& state, std::vector<QueuedMessage>& out) {
  char byte;
  ssize_t n;
  do n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  if (n > 0) {
    state.readArmed = false;
    Notify(fd, state, kFdRead, 0, out);
    return true;
  }
  // Nothing to report after all; returning false lets Collect mute the socket unless a write was
  // reported in the same pass.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  // The end of the stream with every byte read, or a reset: the close event,
  // once. Without FD_CLOSE selected nothing is posted (Winsock does the same).
  state.closed = true;
  if (n < 0) state.resetError = WinsockErrorFromErrno(errno);
  Notify(fd, state, kFdClose, state.resetError, out);
  return true;
}

}  // namespace smtpqel::platform::posix
