// Secrets natively: a process that is not dumpable writes no core file and
// cannot be attached to by another process without privilege (prctl(2)).
#include <sys/prctl.h>

#include "platform/Platform.h"

namespace smtpqel::platform {

void KeepSecretsOutOfCoreDumps() noexcept { (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

}  // namespace smtpqel::platform
