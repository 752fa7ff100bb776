// The Server property taken apart. It names one server or a list of them to
// try in turn ("mail1.example.com:587; mail2.example.com:587", entries split
// by ";" or ","); each entry is a host name, a dotted IPv4 address or an IPv6
// address, bare or in brackets, optionally followed by ":" and a port number
// ("mail.example.com:2525", "127.0.0.1:1025", "[2001:db8::1]:587").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace smtpqel {

struct ServerAddress {
  std::string host;
  std::uint16_t port = 0;  // 0: none given, the service lookup decides
};

// A trailing ":" and 1 to 5 digits with a value from 1 to 65535 is the port;
// anything else (no colon, "host:", "host:0", "host:70000", "host:2x") leaves
// the whole text as the host. A whole text that is an IPv6 address is that
// address without a port ("2001:db8::1:25" included: brackets say where a
// port begins); "[address]" and "[address]:port" give the address without
// its brackets.
ServerAddress SplitServer(std::string_view server);

// Whether the whole text is an IPv6 address (RFC 4291 2.2), without brackets.
bool IsIPv6Address(std::string_view text);

// The entries of a server list in their order, each without the blanks
// around it; empty entries ("a;;b", a trailing ";") are skipped.
std::vector<std::string> SplitServerList(std::string_view servers);

}  // namespace smtpqel
