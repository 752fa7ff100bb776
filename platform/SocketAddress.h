// The socket address connect takes for a NetAddress and a port (already in
// network byte order), built the same way by both back ends. Each includes
// its own socket headers before this one (sys/socket.h and netinet/in.h, or
// ws2tcpip.h): the types are the system's, the layout rules are the same.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/NetAddress.h"

namespace smtpqel::platform {

struct TSocketAddress {
  sockaddr_storage storage{};
  int length = 0;  // of the family's own structure
  const sockaddr* Get() const noexcept { return reinterpret_cast<const sockaddr*>(&storage); }
};

inline TSocketAddress SocketAddressOf(const NetAddress& address, std::uint16_t networkPort) {
  TSocketAddress to;
  if (address.family == NetAddress::Family::IPv6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&to.storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = networkPort;
    std::memcpy(&v6->sin6_addr, address.bytes.data(), 16);
    to.length = static_cast<int>(sizeof *v6);
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&to.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = networkPort;
    v4->sin_addr.s_addr = address.IPv4Value();
    to.length = static_cast<int>(sizeof *v4);
  }
  return to;
}

}  // namespace smtpqel::platform
