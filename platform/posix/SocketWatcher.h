// The sockets of one thread that were registered for notifications, and the
// Winsock rules that turn their readiness into messages:
// - FD_CONNECT once when a connect ends (with its error), then FD_WRITE;
// - FD_READ when data is waiting, and again only after a Recv (so one message
//   per Recv while data remains, never a flood);
// - FD_WRITE again only after a Send that would block, once there is room;
// - FD_CLOSE once, when the peer has closed and every byte was read, or at
//   once with the error when the connection was reset.
// A socket whose pending events are all delivered is left out of poll(), so a
// wait never wakes for a condition that would produce nothing.
#pragma once

#include <poll.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/posix/QueuedMessage.h"

namespace smtpqel::platform::posix {

class SocketWatcher {
 public:
  // fd was just made by this thread and is not connected: its registration
  // need not ask the system.
  void Created(int fd) { fresh_.push_back(fd); }
  // Registers fd (already non-blocking) for the events of `events`, replacing
  // an earlier registration. No events: the socket is forgotten.
  void Select(int fd, std::uint64_t window, std::uint32_t message, long events);
  // A connect was started on fd: result 0 (done), or the errno of its failure
  // (EINPROGRESS: under way). Returns the errno the caller must report, which
  // is EAGAIN for a failure that a registered socket reports by FD_CONNECT.
  int ConnectStarted(int fd, int error, std::vector<QueuedMessage>& out);
  // A Recv was made: the read notification is armed again.
  void Received(int fd);
  // A Send would block: the write notification is armed again.
  void SendBlocked(int fd);
  // The Winsock error of a connection found reset (0: none). The system
  // reports a reset once; Winsock keeps reporting it to every later Recv.
  int ResetError(int fd) const;
  // fd is being closed: its notifications stop, queued ones are dropped.
  void Forget(int fd);
  void ForgetWindow(std::uint64_t window);
  // Whether a socket event with this serial is still wanted.
  bool IsCurrent(std::uint64_t serial) const;

  // Appends a poll entry for every socket that can produce a notification.
  void AddInterest(std::vector<pollfd>& fds) const;
  // Turns the poll results from index `first` on into notifications.
  void Collect(const std::vector<pollfd>& fds, std::size_t first, std::vector<QueuedMessage>& out);

 private:
  enum class Phase : std::uint8_t { Idle, Connecting, Connected, Failed };
  struct State {
    std::uint64_t serial;
    std::uint64_t window;
    std::uint32_t message;
    long events;
    Phase phase = Phase::Idle;
    bool readArmed = true;
    bool writeArmed = false;
    bool closed = false;  // FD_CLOSE delivered, or the connection failed
    int resetError = 0;   // Winsock error of a reset the watcher consumed
    bool muted = false;   // poll reported something that produced nothing
  };

  short Interest(const State& state) const;
  void Notify(int fd, const State& state, long event, int winsockError, std::vector<QueuedMessage>& out) const;
  void FinishConnect(int fd, State& state, int error, std::vector<QueuedMessage>& out);
  bool CheckReadable(int fd, State& state, std::vector<QueuedMessage>& out);

  std::unordered_map<int, State> sockets_;
  std::unordered_map<std::uint64_t, int> serials_;
  std::uint64_t next_serial_ = 1;
  std::vector<int> fresh_;  // sockets made and not yet registered (rarely more than one)
};

}  // namespace smtpqel::platform::posix
