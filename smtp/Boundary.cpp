#include "smtp/Boundary.h"

#include <chrono>
#include <mutex>
#include <random>

#include "smtp/Smtp.h"

namespace smtpqel {

namespace {

constexpr std::uint32_t kDigits = 9;  // "0" to "8": the digit 9 never occurs
constexpr int kBoundaryLength = 8;

struct TBoundaryGenerator {
  std::mutex mutex;
  std::mt19937 engine;
};

TBoundaryGenerator& Generator() {
  static TBoundaryGenerator generator;
  return generator;
}

// Draws 0 to 8 evenly: values from the top sliver of the engine's range, where
// nine does not divide evenly, are drawn again.
std::uint32_t DrawDigit(std::mt19937& engine) {
  constexpr std::uint32_t kLimit = 0xFFFFFFFFu - (0xFFFFFFFFu % kDigits + 1) % kDigits;
  for (;;) {
    const std::uint32_t value = engine();
    if (value <= kLimit) return value % kDigits;
  }
}

std::string DrawBoundary(std::mt19937& engine) {
  std::string boundary;
  for (int i = 0; i < kBoundaryLength; ++i) boundary += static_cast<char>('0' + DrawDigit(engine));
  return boundary;
}

}  // namespace

std::uint32_t MillisecondsSinceUtcMidnight() {
  using namespace std::chrono;
  constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;
  const std::int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return static_cast<std::uint32_t>(((ms % kDayMs) + kDayMs) % kDayMs);
}

std::string BoundaryFromSeed(std::uint32_t seed) {
  std::mt19937 engine(seed);
  return DrawBoundary(engine);
}

std::string MakeBoundary() {
  TBoundaryGenerator& generator = Generator();
  std::lock_guard<std::mutex> lock(generator.mutex);
  generator.engine.seed(MillisecondsSinceUtcMidnight());
  return DrawBoundary(generator.engine);
}

}  // namespace smtpqel
