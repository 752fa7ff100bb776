// The multipart boundary: eight characters, each a digit from "0" to "8".
//
// MakeBoundary (declared with the component in Smtp.h) reseeds the
// process-wide generator from the time of day in UTC, in milliseconds since
// midnight, and draws eight digits; two components made in the same
// millisecond therefore share a boundary. Reseed and draws happen under one
// lock, so threads that make components at the same time each get the digits
// of one seed.
#pragma once

#include <cstdint>
#include <string>

namespace smtpqel {

// The eight digits that the generator gives after being seeded with seed.
std::string BoundaryFromSeed(std::uint32_t seed);
// The seed for a time of day: ((hour * 60 + minute) * 60 + second) * 1000 + ms.
std::uint32_t MillisecondsSinceUtcMidnight();

}  // namespace smtpqel
