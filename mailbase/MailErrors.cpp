/*
 * Keeps socket error text fixed; the number travels separately in ESocketError.
 */
#include "mailbase/MailErrors.h"

namespace smtpqel {

std::string WinsockErrorText(std::uint16_t) { return "Winsock Error"; }

}  // namespace smtpqel
