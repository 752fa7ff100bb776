/*
 * Tells whether an address is plain ASCII and, if not, converts its domain alone.
 */
#include "message/InternationalAddress.h"

#include <algorithm>

#include "platform/DomainNames.h"

namespace smtpqel {

bool IsAsciiText(std::string_view text) noexcept {
  // Where char is signed, a byte such as 0xC3 is negative and would pass as below 0x80 without the
  // cast.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

TAddressParts SplitAtDomain(std::string_view address) noexcept {
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) return {address, {}};
  return {address.substr(0, at), address.substr(at + 1)};
}

std::optional<std::string> AsciiFormAddress(std::string_view address) {
  if (IsAsciiText(address)) return std::string(address);
  const TAddressParts parts = SplitAtDomain(address);
  // An address beyond ASCII with no "@" is all local part, so it ends here too.
  if (!IsAsciiText(parts.local)) return std::nullopt;
  const std::optional<std::string> domain = platform::DomainToAscii(parts.domain);
  if (!domain) return std::nullopt;
  return std::string(parts.local) + '@' + *domain;
}

}  // namespace smtpqel
