/*
 * Raises socket errors under one fixed text; the number, cut to 16 bits, survives only in Code().
 */
#include "mailbase/MailErrors.h"

namespace smtpqel {

std::string WinsockErrorText(std::uint16_t) { return "Winsock Error"; }

void RaiseSocketError(int code) {
  const auto word = static_cast<std::uint16_t>(code);
  throw ESocketError(WinsockErrorText(word), word);
}

}  // namespace smtpqel
