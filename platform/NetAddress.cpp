/*
 * Turns addresses between text and sixteen raw bytes in network order, without a socket call.
 * Parsing tries the dotted IPv4 form first and goes to the IPv6 parser only when the text holds a
 * colon; either one rejects the whole text on the first piece that does not fit. Formatting goes
 * the other way, from bytes to 16-bit groups to text, and the bracketed literal is built on that.
 * An IPv4 address fills the first four bytes and leaves the other twelve zero, which equality
 * relies on because it compares the whole array.
 */
#include "platform/NetAddress.h"

#include <cstring>
#include <vector>

namespace smtpqel::platform {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four decimal parts of 0 to 255, each without a leading zero (which some
// parsers read as octal).
std::optional<std::array<std::uint8_t, 4>> ParseDotted(std::string_view text) {
  std::array<std::uint8_t, 4> parts{};
  std::size_t part = 0;
  std::size_t at = 0;
  for (; part < 4; ++part) {
    if (part > 0) {
      // A fourth digit ends up here too: the digit loop stops after three, so "1234.1.1.1" finds
      // "4" where the dot must be.
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const std::size_t start = at;
    unsigned value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3) value = value * 10 + (text[at++] - '0');
    const std::size_t digits = at - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    parts[part] = static_cast<std::uint8_t>(value);
  }
  if (at != text.size()) return std::nullopt;
  return parts;
}

// Groups of up to four hex digits separated by ":", one "::" for a run of
// zero groups, and optionally a dotted IPv4 address as the last 32 bits.
std::optional<std::array<std::uint8_t, 16>> ParseIPv6(std::string_view text) {
  // Groups before the "::" go to head, those after it to tail; the gap's length is known only once
  // both are counted.
  std::vector<std::uint16_t> head, tail;
  std::vector<std::uint16_t>* groups = &head;
  bool compressed = false;
  std::size_t at = 0;
  if (text.substr(0, 2) == "::") {
    compressed = true;
    groups = &tail;
    at = 2;
  }
  std::optional<std::array<std::uint8_t, 4>> ipv4;
  while (at < text.size()) {
    const std::size_t end = text.find(':', at);
    const std::string_view group = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (group.find('.') != std::string_view::npos) {
      // Only as the very last piece.
      if (end != std::string_view::npos) return std::nullopt;
      ipv4 = ParseDotted(group);
      if (!ipv4) return std::nullopt;
      at = text.size();
      break;
    }
    // An empty group is a lone leading ":" or a third colon in a row, since a proper "::" is
    // consumed before the loop gets here. Four digits at most also keep value within 16 bits.
    if (group.empty() || group.size() > 4) return std::nullopt;
    std::uint16_t value = 0;
    for (char c : group) {
      const int digit = HexDigit(c);
      if (digit < 0) return std::nullopt;
      value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    groups->push_back(value);
    if (end == std::string_view::npos) {
      at = text.size();
      break;
    }
    at = end + 1;
    if (at < text.size() && text[at] == ':') {
      if (compressed) return std::nullopt;
      compressed = true;
      groups = &tail;
      ++at;
    } else if (at == text.size()) {
      return std::nullopt;  // a single trailing ":"
    }
  }
  const std::size_t count = head.size() + tail.size() + (ipv4 ? 2 : 0);
  // A dotted tail counts as two groups. With "::" at most seven may be written, so it stands for
  // at least one zero group; without it there must be exactly eight.
  if (compressed ? count > 7 : count != 8) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  std::size_t i = 0;
  for (std::uint16_t g : head) {
    bytes[i++] = static_cast<std::uint8_t>(g >> 8);
    bytes[i++] = static_cast<std::uint8_t>(g);
  }
  i = 16 - tail.size() * 2 - (ipv4 ? 4 : 0);
  for (std::uint16_t g : tail) {
    bytes[i++] = static_cast<std::uint8_t>(g >> 8);
    bytes[i++] = static_cast<std::uint8_t>(g);
  }
  if (ipv4) std::memcpy(bytes.data() + 12, ipv4->data(), 4);
  return bytes;
}

// Drops leading zeros but keeps the last digit, so 0x0db8 gives "db8" and 0 gives "0".
std::string Hex(std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const int digit = (value >> shift) & 0xF;
    if (digit != 0 || started || shift == 0) {
      text += kDigits[digit];
      started = true;
    }
  }
  return text;
}

}  // namespace

NetAddress NetAddress::IPv4(std::uint32_t networkOrder) noexcept {
  NetAddress address;
  // Copied as it lies in memory, with no byte swap, because the value is already in network order;
  // IPv4Value reverses it the same way.
  std::memcpy(address.bytes.data(), &networkOrder, 4);
  return address;
}

std::uint32_t NetAddress::IPv4Value() const noexcept {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data(), 4);
  return value;
}

bool NetAddress::IsLoopback() const noexcept {
  if (family == Family::IPv4) return bytes[0] == 127;
  static constexpr std::array<std::uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(bytes.data(), kMappedPrefix.data(), 12) == 0) return bytes[12] == 127;
  for (std::size_t i = 0; i < 15; ++i)
    if (bytes[i] != 0) return false;
  return bytes[15] == 1;
}

std::string NetAddress::Text() const {
  if (family == Family::IPv4) {
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
  }
  std::uint16_t groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  // RFC 5952 4.2: the longest run of zero groups, the first of equal ones,
  // and never a single group.
  int bestStart = -1, bestLength = 1;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // Strictly greater keeps the first of equal runs, and bestLength starting at 1 rules out a
    // single zero group.
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      text += "::";
      // Stops on the run's last group, as the loop's own increment steps past it. In 2001:db8::1
      // the run starts at 2 with length 5, so i becomes 6 and then 7.
      i += bestLength - 1;
      continue;
    }
    // After "::" the separator is already there.
    if (!text.empty() && text.back() != ':') text += ':';
    text += Hex(groups[i]);
  }
  return text;
}

std::string NetAddress::Literal() const {
  return family == Family::IPv4 ? "[" + Text() + "]" : "[IPv6:" + Text() + "]";
}

std::optional<NetAddress> ParseNetAddress(std::string_view text) {
  if (const auto parts = ParseDotted(text)) {
    NetAddress address;
    std::memcpy(address.bytes.data(), parts->data(), 4);
    return address;
  }
  if (text.find(':') == std::string_view::npos) return std::nullopt;
  const auto bytes = ParseIPv6(text);
  if (!bytes) return std::nullopt;
  NetAddress address;
  address.family = NetAddress::Family::IPv6;
  address.bytes = *bytes;
  return address;
}

}  // namespace smtpqel::platform
