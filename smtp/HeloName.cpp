#include "smtp/HeloName.h"

#include "message/AttachmentNames.h"
#include "platform/NetAddress.h"

namespace smtpqel {

namespace {

constexpr std::size_t kMaxDomainOctets = 255;  // RFC 5321 4.5.3.1.2
constexpr std::size_t kMaxLabelOctets = 63;    // RFC 1035 2.3.4

bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsLabel(std::string_view label) {
  if (label.empty() || label.size() > kMaxLabelOctets) return false;
  if (!IsLetterOrDigit(label.front()) || !IsLetterOrDigit(label.back())) return false;
  for (char c : label)
    if (!IsLetterOrDigit(c) && c != '-') return false;
  return true;
}

bool IsHostName(std::string_view name) {
  for (std::size_t start = 0;;) {
    const std::size_t dot = name.find('.', start);
    if (!IsLabel(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start))) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// RFC 5321 4.1.3: the tag is "IPv6:", in any case.
constexpr std::string_view kIpv6Tag = "ipv6:";

bool IsAddressLiteral(std::string_view inside) {
  using Family = platform::NetAddress::Family;
  const bool tagged = LowerAscii(inside.substr(0, kIpv6Tag.size())) == kIpv6Tag;
  const auto address = platform::ParseNetAddress(tagged ? inside.substr(kIpv6Tag.size()) : inside);
  return address && address->family == (tagged ? Family::IPv6 : Family::IPv4);
}

}  // namespace

std::string HeloNameProblem(std::string_view name) {
  const std::string quoted = "'" + std::string(name) + "'";
  if (name.empty()) return "the EHLO name is empty";
  if (name.size() > kMaxDomainOctets) return "the EHLO name is longer than 255 characters";
  if (name.front() == '[') {
    if (name.back() == ']' && IsAddressLiteral(name.substr(1, name.size() - 2))) return {};
    return quoted + " is no address literal: write [192.0.2.1] or [IPv6:2001:db8::1]";
  }
  if (platform::ParseNetAddress(name)) return "an address as EHLO name goes in brackets: [" + std::string(name) + "]" +
                                             (name.find(':') != std::string_view::npos ? " with IPv6: before it" : "");
  if (!IsHostName(name))
    return quoted + " is no host name: only letters, digits and hyphens in labels separated by dots";
  return {};
}

}  // namespace smtpqel
