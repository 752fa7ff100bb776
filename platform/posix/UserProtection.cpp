// Natively the file's owner and mode 0600 protect a stored secret, so the
// bytes themselves are kept as they are.
#include "platform/UserProtection.h"

namespace smtpqel {

std::string ProtectForUser(std::string_view plain) { return std::string(plain); }
std::string UnprotectForUser(std::string_view stored) { return std::string(stored); }

}  // namespace smtpqel
