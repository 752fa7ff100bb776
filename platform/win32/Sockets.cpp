// The Winsock 1.1 subset on the real calls. Socket events are selected under
// a private message code and handed on under the caller's code only while the
// socket is open, so a notification still queued when its socket was closed
// never reaches a later connection that got the same handle.
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/win32/NotifyWindows.h"

#include <ws2tcpip.h>

#include <cstring>

#include "platform/SocketAddress.h"

namespace smtpqel::platform {

namespace {

struct Selection {
  NotifyWindow* window;
  std::uint32_t message;
};

struct SelectionBook {
  std::mutex mutex;
  std::unordered_map<SOCKET, Selection> sockets;
};

SelectionBook& Book() {
  static SelectionBook* book = new SelectionBook;  // used until the last window goes
  return *book;
}

SOCKET Native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// Fails with the error Winsock reported, kept across the bookkeeping that follows.
class SavedError {
 public:
  SavedError() : error_(::WSAGetLastError()) {}
  int Fail() const {
    ::WSASetLastError(error_);
    return kSocketError;
  }

 private:
  int error_;
};

// Removes the queued notifications of a closed socket from its window's
// queue; those of other sockets on the same window are posted again.
void DropQueuedNotifications(HWND window, SOCKET closed) {
  std::vector<MSG> others;
  MSG message;
  while (::PeekMessageA(&message, window, win32::kSocketNotify, win32::kSocketNotify, PM_REMOVE)) {
    if (static_cast<SOCKET>(message.wParam) != closed) others.push_back(message);
  }
  for (const MSG& other : others) ::PostMessageA(window, other.message, other.wParam, other.lParam);
}

}  // namespace

int WSAStartup() {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(1, 1), &data);
}

int WSACleanup() { return ::WSACleanup(); }

std::uint32_t InetAddr(const std::string& text) { return ::inet_addr(text.c_str()); }

std::uint16_t Htons(std::uint16_t value) { return ::htons(value); }

SocketHandle Socket(NetAddress::Family family) {
  SOCKET socket = ::socket(family == NetAddress::Family::IPv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  return socket == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(socket);
}

int WSAAsyncSelect(SocketHandle socket, WindowHandle window, std::uint32_t message, long events) {
  if (window == nullptr || window->released) {
    ::WSASetLastError(WSAEINVAL);
    return kSocketError;
  }
  if (::WSAAsyncSelect(Native(socket), window->hwnd, events != 0 ? win32::kSocketNotify : 0, events) != 0) {
    return SavedError().Fail();
  }
  SelectionBook& book = Book();
  std::lock_guard lock(book.mutex);
  if (events != 0) {
    book.sockets[Native(socket)] = Selection{window, message};
  } else {
    book.sockets.erase(Native(socket));
  }
  return 0;
}

int Connect(SocketHandle socket, const NetAddress& address, std::uint16_t port) {
  const TSocketAddress to = SocketAddressOf(address, port);
  return ::connect(Native(socket), to.Get(), static_cast<int>(to.length)) == 0 ? 0 : kSocketError;
}

int Send(SocketHandle socket, const char* data, int length) {
  int sent = ::send(Native(socket), data, length, 0);
  return sent == SOCKET_ERROR ? kSocketError : sent;
}

int Recv(SocketHandle socket, char* buffer, int length) {
  int received = ::recv(Native(socket), buffer, length, 0);
  return received == SOCKET_ERROR ? kSocketError : received;
}

int CloseSocket(SocketHandle socket) {
  HWND window = nullptr;
  {
    SelectionBook& book = Book();
    std::lock_guard lock(book.mutex);
    auto it = book.sockets.find(Native(socket));
    if (it != book.sockets.end()) {
      window = it->second.window->hwnd;
      book.sockets.erase(it);
    }
  }
  if (::closesocket(Native(socket)) != 0) return SavedError().Fail();
  if (window != nullptr) DropQueuedNotifications(window, Native(socket));
  return 0;
}

int WSAGetLastError() { return ::WSAGetLastError(); }

namespace win32 {

void OnSocketNotify(NotifyWindow* window, WPARAM wParam, LPARAM lParam) {
  std::uint32_t message = 0;
  {
    SelectionBook& book = Book();
    std::lock_guard lock(book.mutex);
    auto it = book.sockets.find(static_cast<SOCKET>(wParam));
    if (it == book.sockets.end() || it->second.window != window) return;  // closed since
    message = it->second.message;
  }
  Deliver(window, message, wParam, lParam);
}

void ForgetWindowSockets(NotifyWindow* window) {
  SelectionBook& book = Book();
  std::lock_guard lock(book.mutex);
  for (auto it = book.sockets.begin(); it != book.sockets.end();) {
    if (it->second.window == window) {
      ::WSAAsyncSelect(it->first, window->hwnd, 0, 0);  // the socket stays open, but quiet
      it = book.sockets.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace win32
std::string LocalHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::optional<NetAddress> LocalAddress(SocketHandle socket) {
  sockaddr_storage local{};
  int length = sizeof local;
  if (::getsockname(Native(socket), reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
  if (local.ss_family == AF_INET) return NetAddress::IPv4(reinterpret_cast<const sockaddr_in*>(&local)->sin_addr.s_addr);
  if (local.ss_family != AF_INET6) return std::nullopt;
  NetAddress address;
  address.family = NetAddress::Family::IPv6;
  std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(&local)->sin6_addr, 16);
  return address;
}

}  // namespace smtpqel::platform
