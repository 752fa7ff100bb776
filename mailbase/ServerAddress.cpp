/*
 * Cuts the text at its last colon; a tail that fails any check leaves the whole text as host.
 */
#include "mailbase/ServerAddress.h"

namespace smtpqel {

ServerAddress SplitServer(std::string_view server) {
  std::size_t colon = server.rfind(':');
  if (colon == std::string_view::npos) return {std::string(server), 0};
  std::string_view digits = server.substr(colon + 1);
  // Five digits give at most 99999, so the sum below cannot overflow.
  if (digits.empty() || digits.size() > 5) return {std::string(server), 0};
  std::uint32_t port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return {std::string(server), 0};
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (port == 0 || port > 65535) return {std::string(server), 0};
  return {std::string(server.substr(0, colon)), static_cast<std::uint16_t>(port)};
}

}  // namespace smtpqel
