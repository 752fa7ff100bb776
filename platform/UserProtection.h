// Secrets the component keeps in files for the user it runs as (a renewed
// refresh token). On Windows the bytes are encrypted for the current user
// with DPAPI; natively the file's owner and mode protect them and the bytes
// are stored as they are.
#pragma once

#include <string>
#include <string_view>

namespace smtpqel {

// The form to store; natively plain itself.
std::string ProtectForUser(std::string_view plain);
// The secret in stored; text that is not protected (a file written by hand)
// is given back as it is.
std::string UnprotectForUser(std::string_view stored);

}  // namespace smtpqel
