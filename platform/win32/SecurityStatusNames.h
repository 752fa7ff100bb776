// Names for the status codes SSPI and the certificate chain calls return, so
// a failure text carries something a reader can look up.
#pragma once

#include <string>

namespace smtpqel::platform {

// "SEC_E_ILLEGAL_MESSAGE 0x80090326", or just "0x80090326" for a code we do not name.
std::string DescribeSecurityStatus(long status);

}  // namespace smtpqel::platform
