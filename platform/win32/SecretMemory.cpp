// Secrets on Windows: no core file is written by the process itself; crash
// dumps (Windows Error Reporting) follow the machine's policy, which a
// component must not change for its host process.
#include "platform/Platform.h"

namespace smtpqel::platform {

void KeepSecretsOutOfCoreDumps() noexcept {}

}  // namespace smtpqel::platform
