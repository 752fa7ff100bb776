// The Server property taken apart: a host name or dotted address, optionally
// followed by ":" and a port number ("mail.example.com:2525", "127.0.0.1:1025").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace smtpqel {

struct ServerAddress {
  std::string host;
  std::uint16_t port = 0;  // 0: none given, the service lookup decides
};

// A trailing ":" and 1 to 5 digits with a value from 1 to 65535 is the port;
// anything else (no colon, "host:", "host:0", "host:70000", "host:2x") leaves
// the whole text as the host.
ServerAddress SplitServer(std::string_view server);

}  // namespace smtpqel
