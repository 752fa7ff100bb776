// Host lookups on GetAddrInfoExW in its asynchronous form (every IPv6 and
// IPv4 address of a name; the completion routine runs on a thread of the
// system's and posts the completion to the window), service lookups on
// WSAAsyncGetServByName.
//
// The result buffers belong to this file, never to the caller. A canceled
// host lookup is not stopped: it keeps its request until its completion
// routine ran and its message came, which is then swallowed. Wine's
// WSACancelAsyncRequest does nothing: a canceled lookup still completes later
// and still writes into its buffer. So a canceled request keeps its buffer
// until its completion arrives, and that completion is swallowed; a request
// whose window is destroyed before its completion keeps its buffer for the
// life of the process, as nothing can tell any more when Winsock is done
// with it. The handle the caller sees is our own number, never reused.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/ReservedNames.h"
#include "platform/win32/NotifyWindows.h"
#include "platform/win32/Utf8Text.h"

#include <ws2tcpip.h>

namespace smtpqel::platform {

namespace {

struct LookupRequest {
  enum class State { Pending, Completed, Abandoned };
  AsyncHandle id = 0;
  HANDLE task = nullptr;  // Winsock's handle; null for a lookup answered here
  NotifyWindow* window = nullptr;
  UINT message = 0;
  State state = State::Pending;
  char buffer[MAXGETHOSTSTRUCT];
  // A host lookup: the overlapped record its completion routine is given,
  // the window to post to (copied, as the record may be orphaned meanwhile)
  // and the system's result list.
  OVERLAPPED overlapped{};
  HWND notify = nullptr;
  ADDRINFOEXW* found = nullptr;

  LookupRequest() = default;
  LookupRequest(const LookupRequest&) = delete;
  LookupRequest& operator=(const LookupRequest&) = delete;
  ~LookupRequest() {
    if (found != nullptr) ::FreeAddrInfoExW(found);
  }
};

// Lookups may run on several threads at once (one apartment each), so the
// book is shared and locked.
struct LookupBook {
  std::mutex mutex;
  std::unordered_map<AsyncHandle, std::unique_ptr<LookupRequest>> requests;
  std::vector<std::unique_ptr<LookupRequest>> orphans;  // their window is gone before their completion came
  AsyncHandle next_id = 1;
};

LookupBook& Book() {
  static LookupBook* book = new LookupBook;  // never destroyed: orphans must outlive every static
  return *book;
}

// Starts a request with start(buffer) and records it; 0 when Winsock refused.
template <class Start>
AsyncHandle Begin(WindowHandle window, std::uint32_t message, Start start) {
  if (window == nullptr || window->released) {
    ::WSASetLastError(WSAEINVAL);
    return 0;
  }
  auto request = std::make_unique<LookupRequest>();
  request->window = window;
  request->message = message;
  LookupBook& book = Book();
  AsyncHandle id = 0;
  int error = 0;
  {
    std::lock_guard lock(book.mutex);
    request->id = book.next_id++;
    if (!start(*request)) {
      error = ::WSAGetLastError();
    } else {
      if (request->task != nullptr) {
        // Winsock gives a task handle out again only once the earlier task
        // with it is over, so an abandoned request with that handle is done.
        for (auto it = book.requests.begin(); it != book.requests.end();) {
          bool done = it->second->task == request->task && it->second->state == LookupRequest::State::Abandoned;
          it = done ? book.requests.erase(it) : std::next(it);
        }
      }
      id = request->id;
      book.requests.emplace(id, std::move(request));
    }
  }
  if (id == 0) ::WSASetLastError(error);  // as Winsock left it, whatever the lock did since
  return id;
}

// The completed request of id, or null.
LookupRequest* Completed(LookupBook& book, AsyncHandle id) {
  auto it = book.requests.find(id);
  return it != book.requests.end() && it->second->state == LookupRequest::State::Completed ? it->second.get() : nullptr;
}

}  // namespace

namespace {

// Runs on a thread of the system once GetAddrInfoExW is done. The request
// stays where it is (its owner frees it only after this message); its window
// and number were set before the lookup started and never change, so they
// are read without the book's lock, which the starting thread may still hold.
void CALLBACK HostLookupDone(DWORD error, DWORD, LPOVERLAPPED overlapped) {
  const auto* request =
      reinterpret_cast<const LookupRequest*>(reinterpret_cast<char*>(overlapped) - offsetof(LookupRequest, overlapped));
  ::PostMessageA(request->notify, win32::kLocalLookupDone, request->id, WSAMAKEASYNCREPLY(0, static_cast<WORD>(error)));
}

}  // namespace

AsyncHandle AsyncGetHostByName(WindowHandle window, std::uint32_t message, const std::string& name) {
  return Begin(window, message, [&](LookupRequest& request) {
    request.notify = window->hwnd;
    if (IsReservedInvalidName(name)) {
      return ::PostMessageA(window->hwnd, win32::kLocalLookupDone, request.id, WSAMAKEASYNCREPLY(0, WSAHOST_NOT_FOUND)) != 0;
    }
    ADDRINFOEXW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    const std::wstring wide = Utf8ToWide(name);
    const int result = ::GetAddrInfoExW(wide.c_str(), nullptr, NS_ALL, nullptr, &hints, &request.found, nullptr,
                                        &request.overlapped, reinterpret_cast<LPLOOKUPSERVICE_COMPLETION_ROUTINE>(&HostLookupDone),
                                        nullptr);
    if (result == WSA_IO_PENDING) return true;
    // Done at once: the routine is not called, so the completion is posted here.
    return ::PostMessageA(window->hwnd, win32::kLocalLookupDone, request.id,
                          WSAMAKEASYNCREPLY(0, static_cast<WORD>(result))) != 0;
  });
}

AsyncHandle AsyncGetServByName(WindowHandle window, std::uint32_t message, const std::string& service,
                               const std::string& protocol) {
  return Begin(window, message, [&](LookupRequest& request) {
    request.task = ::WSAAsyncGetServByName(window->hwnd, win32::kLookupDone, service.c_str(), protocol.c_str(),
                                           request.buffer, sizeof request.buffer);
    return request.task != nullptr;
  });
}

std::vector<NetAddress> TakeHostAddresses(AsyncHandle handle) {
  LookupBook& book = Book();
  std::lock_guard lock(book.mutex);
  LookupRequest* request = Completed(book, handle);
  if (request == nullptr) return {};
  std::vector<NetAddress> addresses;
  // MinGW declares ai_next as a pointer to a differently spelled struct of the same layout.
  for (const ADDRINFOEXW* entry = request->found; entry != nullptr;
       entry = reinterpret_cast<const ADDRINFOEXW*>(entry->ai_next)) {
    NetAddress address;
    if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
      std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr, 4);
    } else if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
      address.family = NetAddress::Family::IPv6;
      std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) addresses.push_back(address);
  }
  book.requests.erase(handle);
  return addresses;
}

std::uint16_t TakeServicePort(AsyncHandle handle) {
  LookupBook& book = Book();
  std::lock_guard lock(book.mutex);
  LookupRequest* request = Completed(book, handle);
  if (request == nullptr) return 0;
  auto port = static_cast<std::uint16_t>(reinterpret_cast<const servent*>(request->buffer)->s_port);
  book.requests.erase(handle);
  return port;
}

int WSACancelAsyncRequest(AsyncHandle handle) {
  LookupBook& book = Book();
  std::lock_guard lock(book.mutex);
  auto it = book.requests.find(handle);
  if (it == book.requests.end() || it->second->state == LookupRequest::State::Abandoned) {
    ::WSASetLastError(WSAEINVAL);
    return kSocketError;
  }
  LookupRequest& request = *it->second;
  if (request.state == LookupRequest::State::Completed) {
    book.requests.erase(it);
    return 0;
  }
  if (request.task != nullptr) ::WSACancelAsyncRequest(request.task);
  request.state = LookupRequest::State::Abandoned;  // its completion frees it
  return 0;
}

namespace win32 {

void OnLookupDone(NotifyWindow* window, UINT code, WPARAM wParam, LPARAM lParam) {
  LookupBook& book = Book();
  std::unique_lock lock(book.mutex);
  auto it = std::find_if(book.requests.begin(), book.requests.end(), [&](const auto& entry) {
    const LookupRequest& request = *entry.second;
    if (request.window != window || request.state == LookupRequest::State::Completed) return false;
    return code == kLocalLookupDone ? request.id == wParam && request.task == nullptr
                                    : request.task == reinterpret_cast<HANDLE>(wParam);
  });
  if (it == book.requests.end()) return;
  LookupRequest& request = *it->second;
  if (request.state == LookupRequest::State::Abandoned) {
    book.requests.erase(it);  // Winsock is done with the buffer now
    return;
  }
  request.state = LookupRequest::State::Completed;
  AsyncHandle id = request.id;
  UINT message = request.message;
  lock.unlock();
  Deliver(window, message, id, lParam);
}

void ForgetWindowLookups(NotifyWindow* window) {
  LookupBook& book = Book();
  std::lock_guard lock(book.mutex);
  for (auto it = book.requests.begin(); it != book.requests.end();) {
    if (it->second->window != window) {
      ++it;
      continue;
    }
    if (it->second->state != LookupRequest::State::Completed) {
      it->second->window = nullptr;
      book.orphans.push_back(std::move(it->second));
    }
    it = book.requests.erase(it);
  }
}

}  // namespace win32
}  // namespace smtpqel::platform
