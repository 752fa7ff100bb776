// An internet address of either family, as a value: what a lookup gives, what
// a socket connects to, what a log and a failure text show. Pure: parsing and
// formatting need no socket library, so both back ends agree on every text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace smtpqel::platform {

struct NetAddress {
  enum class Family : std::uint8_t { IPv4, IPv6 };

  Family family = Family::IPv4;
  // The address in network order: the first four bytes for IPv4.
  std::array<std::uint8_t, 16> bytes{};

  // The address of a 32-bit IPv4 value in network order.
  static NetAddress IPv4(std::uint32_t networkOrder) noexcept;
  // The 32-bit network-order value of an IPv4 address.
  std::uint32_t IPv4Value() const noexcept;

  // 127.0.0.0/8, ::1, and IPv4 loopback mapped into IPv6.
  bool IsLoopback() const noexcept;
  // Dotted decimal for IPv4; for IPv6 the canonical form of RFC 5952
  // (lower case, the longest run of two or more zero groups as "::").
  std::string Text() const;
  // The form a greeting names the client by when it has no name
  // (RFC 5321 4.1.3): "[192.0.2.1]", "[IPv6:2001:db8::1]".
  std::string Literal() const;

  friend bool operator==(const NetAddress&, const NetAddress&) = default;
};

// An address written as text: four decimal parts for IPv4 (no other
// spelling), the forms of RFC 4291 2.2 for IPv6 (with an IPv4 tail); none for
// anything else, a host name included.
std::optional<NetAddress> ParseNetAddress(std::string_view text);

}  // namespace smtpqel::platform
