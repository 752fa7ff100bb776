// Host and service lookups on WSAAsyncGetHostByName / WSAAsyncGetServByName.
//
// The result buffers belong to this file, never to the caller. Wine's
// WSACancelAsyncRequest does nothing: a canceled lookup still completes later
// and still writes into its buffer. So a canceled request keeps its buffer
// until its completion arrives, and that completion is swallowed; a request
// whose window is destroyed before its completion keeps its buffer for the
// life of the process, as nothing can tell any more when Winsock is done
// with it. The handle the caller sees is our own number, never reused.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/ReservedNames.h"
#include "platform/win32/NotifyWindows.h"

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

AsyncHandle AsyncGetHostByName(WindowHandle window, std::uint32_t message, const std::string& name) {
  return Begin(window, message, [&](LookupRequest& request) {
    if (IsReservedInvalidName(name)) {
      return ::PostMessageA(window->hwnd, win32::kLocalLookupDone, request.id, WSAMAKEASYNCREPLY(0, WSAHOST_NOT_FOUND)) != 0;
    }
    request.task = ::WSAAsyncGetHostByName(window->hwnd, win32::kLookupDone, name.c_str(), request.buffer,
                                           sizeof request.buffer);
    return request.task != nullptr;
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
  const auto* entry = reinterpret_cast<const hostent*>(request->buffer);
  if (entry->h_addrtype == AF_INET && entry->h_length == 4 && entry->h_addr_list != nullptr) {
    for (char** next = entry->h_addr_list; *next != nullptr; ++next) {
      std::uint32_t address = 0;
      std::memcpy(&address, *next, sizeof address);
      addresses.push_back(NetAddress::IPv4(address));
    }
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
