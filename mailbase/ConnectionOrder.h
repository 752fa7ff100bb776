// The order in which a server's addresses are tried (RFC 8305 "Happy
// Eyeballs"): the first IPv6 address first, then the families alternate, each
// keeping the order the lookup gave; a family that runs out leaves the rest
// to the other. A new attempt starts every kAttemptDelayMs while none has
// connected (at once when every running one failed); the first connection
// wins and the others are closed. Pure.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/NetAddress.h"

namespace smtpqel {

// RFC 8305 5: the "Connection Attempt Delay" it recommends.
constexpr std::uint32_t kAttemptDelayMs = 250;

std::vector<platform::NetAddress> ConnectionOrder(const std::vector<platform::NetAddress>& addresses);

}  // namespace smtpqel
