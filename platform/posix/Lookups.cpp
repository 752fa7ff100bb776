// Asynchronous host and service lookups. A host name is resolved by
// getaddrinfo (every IPv6 and IPv4 address) on a worker thread of its own, which posts the
// completion to the inbox of the thread that asked; a service comes from the
// system's services database at once, its completion queued for the next pass.
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/Platform.h"
#include "platform/ReservedNames.h"
#include "platform/posix/ErrorCodes.h"
#include "platform/posix/ThreadContext.h"

namespace smtpqel::platform {

using posix::LookupRequest;
using posix::Origin;
using posix::QueuedMessage;
using posix::ThreadContext;

namespace {

// Fills the request and returns the Winsock error (0: found).
int ResolveHost(const std::string& name, LookupRequest& request) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  errno = 0;
  int result = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  int savedErrno = errno;
  if (result != 0) return posix::WinsockErrorFromLookup(result, savedErrno);
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    NetAddress address;
    if (entry->ai_family == AF_INET) {
      std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr, 4);
    } else if (entry->ai_family == AF_INET6) {
      address.family = NetAddress::Family::IPv6;
      std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    if (std::find(request.addresses.begin(), request.addresses.end(), address) == request.addresses.end())
      request.addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  return 0;
}

QueuedMessage Completion(const LookupRequest& request, std::uint32_t message, AsyncHandle handle, int error) {
  return QueuedMessage{request.window, message, handle, MakeSelectParam(0, static_cast<std::uint16_t>(error)),
                       Origin::Lookup, handle};
}

}  // namespace

AsyncHandle AsyncGetHostByName(WindowHandle window, std::uint32_t message, const std::string& name) {
  if (window == nullptr || window->released) {
    posix::SetLastError(kWsaEinval);
    return 0;
  }
  auto request = std::make_shared<LookupRequest>();
  request->window = window->id;
  ThreadContext& context = *window->context;
  AsyncHandle handle = context.Lookups().Add(request);
  if (IsReservedInvalidName(name)) {
    context.GetInbox()->Post(Completion(*request, message, handle, kWsaHostNotFound));
    return handle;
  }
  try {
    std::thread([request, inbox = context.GetInbox(), name, message, handle] {
      int error = ResolveHost(name, *request);
      inbox->Post(Completion(*request, message, handle, error));
    }).detach();
  } catch (const std::system_error&) {
    context.Lookups().Remove(handle);
    posix::SetLastError(kWsaEnobufs);
    return 0;
  }
  return handle;
}

AsyncHandle AsyncGetServByName(WindowHandle window, std::uint32_t message, const std::string& service,
                               const std::string& protocol) {
  if (window == nullptr || window->released) {
    posix::SetLastError(kWsaEinval);
    return 0;
  }
  auto request = std::make_shared<LookupRequest>();
  request->window = window->id;
  servent entry{};
  servent* found = nullptr;
  char buffer[1024];
  int error = kWsaNoData;
  if (::getservbyname_r(service.c_str(), protocol.c_str(), &entry, buffer, sizeof buffer, &found) == 0 &&
      found != nullptr) {
    request->port = static_cast<std::uint16_t>(found->s_port);
    error = 0;
  }
  ThreadContext& context = *window->context;
  AsyncHandle handle = context.Lookups().Add(request);
  context.GetInbox()->Post(Completion(*request, message, handle, error));
  return handle;
}

namespace {

// The completed request of handle on this thread, or null.
LookupRequest* CompletedRequest(AsyncHandle handle) {
  LookupRequest* request = ThreadContext::Current()->Lookups().Find(handle);
  return request != nullptr && request->completed ? request : nullptr;
}

}  // namespace

std::vector<NetAddress> TakeHostAddresses(AsyncHandle handle) {
  LookupRequest* request = CompletedRequest(handle);
  if (request == nullptr) return {};
  std::vector<NetAddress> addresses = std::move(request->addresses);
  ThreadContext::Current()->Lookups().Remove(handle);
  return addresses;
}

std::uint16_t TakeServicePort(AsyncHandle handle) {
  LookupRequest* request = CompletedRequest(handle);
  if (request == nullptr) return 0;
  std::uint16_t port = request->port;
  ThreadContext::Current()->Lookups().Remove(handle);
  return port;
}

int WSACancelAsyncRequest(AsyncHandle handle) {
  if (ThreadContext::Current()->Lookups().Remove(handle)) return 0;
  posix::SetLastError(kWsaEinval);
  return kSocketError;
}

// No call of this back end blocks, so there is never one to cancel.


}  // namespace smtpqel::platform
