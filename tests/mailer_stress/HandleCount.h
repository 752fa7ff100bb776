// The number of handles the process holds. Wine 8's GetProcessHandleCount
// succeeds with 0 whatever is open, so the count comes from the system's
// handle table (NtQuerySystemInformation, SystemHandleInformation), the
// entries of this process counted; GetProcessHandleCount only where the
// table cannot be read.
#pragma once

#include <windows.h>

namespace mailer_stress {

DWORD ProcessHandleCount();

}  // namespace mailer_stress
