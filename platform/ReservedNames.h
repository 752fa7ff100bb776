// Host names that no resolver may answer. RFC 6761 (section 6.4) reserves the
// top-level domain "invalid" and asks name resolution libraries to give an
// immediate negative answer for it, so neither back end sends such a name to
// a name server: the lookup fails at once with "host not found".
#pragma once

#include <cctype>
#include <string_view>

namespace smtpqel::platform {

// True for "invalid" and every name below it ("mail.invalid", "x.INVALID."),
// compared without regard to case.
inline bool IsReservedInvalidName(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  constexpr std::string_view kLabel = "invalid";
  if (name.size() < kLabel.size()) return false;
  std::string_view tail = name.substr(name.size() - kLabel.size());
  for (std::size_t i = 0; i < kLabel.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) != kLabel[i]) return false;
  }
  return name.size() == kLabel.size() || name[name.size() - kLabel.size() - 1] == '.';
}

}  // namespace smtpqel::platform
