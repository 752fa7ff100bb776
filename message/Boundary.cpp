#include "message/Boundary.h"

#include <array>

#include "platform/Platform.h"

namespace smtpqel {

namespace {

constexpr unsigned kDigits = 9;  // "0" to "8": the digit 9 never occurs
constexpr std::size_t kBoundaryLength = 8;
// Bytes from here up are drawn again: 252 is the largest multiple of nine
// that a byte can hold, so the digits below it come out evenly.
constexpr unsigned kFairByteLimit = 256 / kDigits * kDigits;

}  // namespace

std::string BoundaryFromRandom(const TRandomSource& source) {
  std::string boundary;
  std::array<unsigned char, kBoundaryLength> bytes{};
  while (boundary.size() < kBoundaryLength) {
    source(bytes.data(), bytes.size());
    for (unsigned char b : bytes) {
      if (b < kFairByteLimit && boundary.size() < kBoundaryLength) boundary += static_cast<char>('0' + b % kDigits);
    }
  }
  return boundary;
}

bool BoundaryOccursIn(std::string_view boundary, const TStringList& lines) {
  const std::string marker = "--" + std::string(boundary);
  for (std::string_view item : lines) {
    // An item may hold line breaks of its own; each piece goes out as a line.
    for (std::size_t start = 0;;) {
      if (item.substr(start).starts_with(marker)) return true;
      const std::size_t brk = item.find_first_of("\r\n", start);
      if (brk == std::string_view::npos) break;
      start = brk + 1;
    }
  }
  return false;
}

std::string MakeBoundary() { return BoundaryFromRandom(&platform::RandomBytes); }

}  // namespace smtpqel
