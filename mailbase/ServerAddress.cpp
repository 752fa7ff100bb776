/*
 * Cuts a server list into trimmed entries, and one entry into host and port. Port 0 means "no
 * usable port" throughout, so a suffix that fails the digit test stays in the host text and
 * nothing is reported. SplitServer neither trims nor looks for separators, so a list has to go
 * through SplitServerList first.
 */
#include "mailbase/ServerAddress.h"

#include <algorithm>

#include "platform/NetAddress.h"

namespace smtpqel {

namespace {

// The port of digits, or 0 when they are not one.
std::uint16_t PortNumber(std::string_view digits) {
  // Five digits reach 99999 at most, so the sum cannot overflow before the range test below.
  if (digits.empty() || digits.size() > 5) return 0;
  std::uint32_t port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
}

}  // namespace

bool IsIPv6Address(std::string_view text) {
  const auto address = platform::ParseNetAddress(text);
  return address && address->family == platform::NetAddress::Family::IPv6;
}

ServerAddress SplitServer(std::string_view server) {
  const ServerAddress whole{std::string(server), 0};
  if (!server.empty() && server.front() == '[') {
    const std::size_t close = server.find(']');
    if (close == std::string_view::npos) return whole;
    // The bracketed text is not checked to be an address: "[abc]:25" gives host "abc", port 25.
    const std::string host(server.substr(1, close - 1));
    const std::string_view rest = server.substr(close + 1);
    if (rest.empty()) return {host, 0};
    if (rest.front() != ':') return whole;
    const std::uint16_t port = PortNumber(rest.substr(1));
    return port != 0 ? ServerAddress{host, port} : whole;
  }
  // "2001:db8::1:25" is an address of its own, not one with a port.
  if (IsIPv6Address(server)) return whole;
  const std::size_t colon = server.rfind(':');
  if (colon == std::string_view::npos) return whole;
  const std::uint16_t port = PortNumber(server.substr(colon + 1));
  if (port == 0) return whole;
  return {std::string(server.substr(0, colon)), port};
}

std::vector<std::string> SplitServerList(std::string_view servers) {
  std::vector<std::string> entries;
  constexpr std::string_view kBlanks = " \t\r\n";
  while (!servers.empty()) {
    const std::size_t end = std::min(servers.find_first_of(";,"), servers.size());
    std::string_view entry = servers.substr(0, end);
    // Drops the entry and its separator; the last entry has none, so min stops at the end: "a;b"
    // leaves "b", then nothing.
    servers.remove_prefix(std::min(end + 1, servers.size()));
    const std::size_t first = entry.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) continue;
    entry = entry.substr(first, entry.find_last_not_of(kBlanks) - first + 1);
    entries.emplace_back(entry);
  }
  return entries;
}

}  // namespace smtpqel
