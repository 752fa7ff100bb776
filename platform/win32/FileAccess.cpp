#include "platform/FileAccess.h"

namespace smtpqel {

// Windows guards a user's files by the ACL of the profile they live in; there
// are no owner and mode bits here for the caller to judge.
TFileAccess AccessOf(std::FILE*) { return {}; }

std::uint32_t CurrentUserId() { return 0; }

}  // namespace smtpqel
