#include "platform/DomainNames.h"

#include <idn2.h>

#include <cstdlib>
#include <memory>

namespace smtpqel::platform {

std::optional<std::string> DomainToAscii(std::string_view utf8) {
  // libidn2 reads a C string: a NUL inside would cut the domain short.
  if (utf8.empty() || utf8.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string input(utf8);
  char* output = nullptr;
  if (idn2_to_ascii_8z(input.c_str(), &output, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK) return std::nullopt;
  const std::unique_ptr<char, decltype(&idn2_free)> owned(output, &idn2_free);
  return std::string(output);
}

}  // namespace smtpqel::platform
