// The operating-system services the transport base needs, and nothing else:
// notification windows with a message queue on the calling thread, one pass of
// message processing, a blocking wait for the next message, a one-second timer,
// and a Winsock 1.1 style socket interface whose completions and socket events
// arrive as messages to a notification window.
//
// Two back ends implement this header: win32/ on the real Windows calls
// (message-only window, SetTimer, WSAAsync*), posix/ on a per-thread queue, a
// poll()-based pass and a worker thread for host lookups. Both report errors
// with Winsock's numbers (10035 would block, 10061 refused...), so the logic
// above never sees errno or a Windows header.
//
// Everything is bound to the thread that creates it: a window's messages, a
// timer's ticks and a socket's events are delivered only while that thread
// processes messages, and a socket is used on the thread of the window it is
// registered with. Lookup completions and socket events of a request canceled
// or a socket closed meanwhile are never delivered, even when the system had
// already queued them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/NetAddress.h"

namespace smtpqel::platform {

// ---- Notification windows and the message queue -------------------------------

struct NotifyWindow;
using WindowHandle = NotifyWindow*;

// Receives every message of one window: code, first and second parameter; the
// return value is the message's result.
using MessageHandler = std::function<std::intptr_t(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)>;

constexpr std::uint32_t kWmUser = 1024;  // first code free for private messages

// Creates a hidden notification window on this thread. Raises Exception when the
// platform cannot create one.
WindowHandle AllocateHWnd(MessageHandler handler);
// Destroys it; messages still queued for it are dropped. Null is ignored.
void DeallocateHWnd(WindowHandle window);
// The default handling of a message the handler does not know.
std::intptr_t DefWindowProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
// Posts a message to a window of this thread (tests use it to simulate notifications).
bool PostMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

// One pass: dispatches every message waiting in this thread's queue (window
// messages, timer ticks, socket events, lookup completions), then returns at
// once; never blocks. Messages that handlers post during the pass may wait for
// the next one, so a handler that keeps posting to itself cannot hold a pass.
void ProcessMessages();
// Blocks until at least one message is waiting in this thread's queue, or
// timeoutMs milliseconds passed (negative: no limit). Never dispatches.
void WaitMessage(int timeoutMs = -1);

// A timer of this thread that calls onTimer every Interval milliseconds while
// enabled (default 1000). Ticks arrive as messages: only during message
// processing. Enabling a running timer changes nothing; enabling a stopped one
// starts a fresh period.
class Timer {
 public:
  explicit Timer(std::function<void()> onTimer);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  bool Enabled() const noexcept { return enabled_; }
  // Raises Exception when the platform cannot provide the timer.
  void SetEnabled(bool enabled);
  std::uint32_t Interval() const noexcept { return interval_ms_; }
  void SetInterval(std::uint32_t ms);

  struct Impl;

 private:
  Impl* impl_;
  bool enabled_ = false;
  std::uint32_t interval_ms_ = 1000;
};

// ---- System random source ------------------------------------------------------

// Fills buffer with count bytes from the operating system's cryptographic
// random source; raises Exception when the source fails.
void RandomBytes(void* buffer, std::size_t count);

// ---- Secrets in memory -----------------------------------------------------------

// Keeps this process's memory, which now holds a password or a token, out of
// core dumps and away from other processes of the same user that would read
// it through the debugging interface: natively the process stops being
// dumpable (prctl PR_SET_DUMPABLE 0), for the rest of its life. Windows
// writes no dump by itself (crash dumps are the administrator's setting), so
// there it does nothing. Idempotent; never fails a send.
void KeepSecretsOutOfCoreDumps() noexcept;

// ---- Winsock 1.1 subset ---------------------------------------------------------

using SocketHandle = std::uintptr_t;
constexpr SocketHandle kInvalidSocket = ~SocketHandle(0);
constexpr int kSocketError = -1;
using AsyncHandle = std::uintptr_t;  // 0: none
constexpr std::uint32_t kInaddrNone = 0xFFFFFFFFu;

// Event codes of a socket notification (low 16 bits of lParam).
constexpr long kFdRead = 1;
constexpr long kFdWrite = 2;
constexpr long kFdConnect = 16;
constexpr long kFdClose = 32;

// Winsock error numbers, used by both back ends.
constexpr int kWsaEintr = 10004;
constexpr int kWsaEbadf = 10009;
constexpr int kWsaEacces = 10013;
constexpr int kWsaEfault = 10014;
constexpr int kWsaEinval = 10022;
constexpr int kWsaEmfile = 10024;
constexpr int kWsaEwouldblock = 10035;
constexpr int kWsaEinprogress = 10036;
constexpr int kWsaEalready = 10037;
constexpr int kWsaEnotsock = 10038;
constexpr int kWsaEdestaddrreq = 10039;
constexpr int kWsaEmsgsize = 10040;
constexpr int kWsaEprototype = 10041;
constexpr int kWsaEnoprotoopt = 10042;
constexpr int kWsaEprotonosupport = 10043;
constexpr int kWsaEsocktnosupport = 10044;
constexpr int kWsaEopnotsupp = 10045;
constexpr int kWsaEpfnosupport = 10046;
constexpr int kWsaEafnosupport = 10047;
constexpr int kWsaEaddrinuse = 10048;
constexpr int kWsaEaddrnotavail = 10049;
constexpr int kWsaEnetdown = 10050;
constexpr int kWsaEnetunreach = 10051;
constexpr int kWsaEnetreset = 10052;
constexpr int kWsaEconnaborted = 10053;
constexpr int kWsaEconnreset = 10054;
constexpr int kWsaEnobufs = 10055;
constexpr int kWsaEisconn = 10056;
constexpr int kWsaEnotconn = 10057;
constexpr int kWsaEshutdown = 10058;
constexpr int kWsaEtimedout = 10060;
constexpr int kWsaEconnrefused = 10061;
constexpr int kWsaEloop = 10062;
constexpr int kWsaEnametoolong = 10063;
constexpr int kWsaEhostdown = 10064;
constexpr int kWsaEhostunreach = 10065;
constexpr int kWsaVernotsupported = 10092;
constexpr int kWsaNotinitialised = 10093;
constexpr int kWsaSyscallfailure = 10107;
constexpr int kWsaHostNotFound = 11001;
constexpr int kWsaTryAgain = 11002;
constexpr int kWsaNoRecovery = 11003;
constexpr int kWsaNoData = 11004;

// The parameters of a notification as the window handler receives them.
constexpr std::uint16_t SelectError(std::intptr_t lParam) { return static_cast<std::uint16_t>((static_cast<std::uintptr_t>(lParam) >> 16) & 0xFFFF); }
constexpr std::uint16_t SelectEvent(std::intptr_t lParam) { return static_cast<std::uint16_t>(static_cast<std::uintptr_t>(lParam) & 0xFFFF); }
constexpr std::intptr_t MakeSelectParam(std::uint16_t event, std::uint16_t error) { return static_cast<std::intptr_t>((static_cast<std::uintptr_t>(error) << 16) | event); }

// Starts the socket library asking for version 1.1: 0 on success, else an error number.
int WSAStartup();
// Matches one successful WSAStartup.
int WSACleanup();
// The 32-bit network-order address of a dotted text; kInaddrNone when it is not one.
std::uint32_t InetAddr(const std::string& text);
// 16-bit byte swap, both directions.
std::uint16_t Htons(std::uint16_t value);

// Starts an asynchronous lookup of a host name's IPv6 and IPv4 addresses. Returns 0 when
// it cannot be started (LastError tells why); otherwise one message code
// `message` to `window` follows, wParam the handle, lParam's high 16 bits the
// error (0: found). A name under the reserved top-level domain "invalid"
// (RFC 6761) fails at once with kWsaHostNotFound without asking a name server. The lookup's result buffer is the back end's: it lives
// until the completion arrived and the result was taken or the request canceled,
// so a late completion can never write into freed memory.
AsyncHandle AsyncGetHostByName(WindowHandle window, std::uint32_t message, const std::string& name);
// The same for a service's port ("smtp", "tcp").
AsyncHandle AsyncGetServByName(WindowHandle window, std::uint32_t message, const std::string& service, const std::string& protocol);
// After a completion without error: the name's addresses of both families in
// the order the system gave them, each once (empty when it holds none). Releases the request.
std::vector<NetAddress> TakeHostAddresses(AsyncHandle handle);
// After a completion without error: the port in network order. Releases the request.
std::uint16_t TakeServicePort(AsyncHandle handle);
// Cancels a pending request (its completion is never delivered) or releases a
// completed one. 0, or kSocketError for a handle that is not known.
int WSACancelAsyncRequest(AsyncHandle handle);
// A new TCP stream socket of the address family, or kInvalidSocket.
SocketHandle Socket(NetAddress::Family family = NetAddress::Family::IPv4);
// Puts the socket in non-blocking mode and asks for one notification message
// per event in `events` (kFdRead | kFdWrite | kFdConnect | kFdClose), following
// Winsock's rules: a read notification again after a Recv that leaves data
// unread; a write notification after the connect and again after a Send that
// would block, once there is room; a close notification once when the peer
// closes or resets. 0, or kSocketError.
int WSAAsyncSelect(SocketHandle socket, WindowHandle window, std::uint32_t message, long events);
// Connects to an address of the socket's family and a port (network order). On
// a non-blocking socket: kSocketError with LastError kWsaEwouldblock while the
// connection is made.
int Connect(SocketHandle socket, const NetAddress& address, std::uint16_t port);
// Bytes accepted, or kSocketError. Never raises a signal for a closed peer.
int Send(SocketHandle socket, const char* data, int length);
// Bytes received, 0 when the peer closed the connection, or kSocketError.
int Recv(SocketHandle socket, char* buffer, int length);
int CloseSocket(SocketHandle socket);
// The error number of the socket call that just failed on this thread.
int WSAGetLastError();

// This machine's host name as the system knows it; empty when it cannot tell.
std::string LocalHostName();
// The address of the local end of a connected socket; none when it cannot tell.
std::optional<NetAddress> LocalAddress(SocketHandle socket);

}  // namespace smtpqel::platform
