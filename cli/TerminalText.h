// Text from a server, made safe to print on a terminal. A reply may hold
// escape sequences that retitle or clear the window, move the cursor or fake
// a status line; printed as it is, it would do so on the user's screen. The
// log file keeps the bytes as they came: only what goes to the terminal is
// changed.
#pragma once

#include <string>
#include <string_view>

namespace smtpqel::cli {

// text with every control character but the tab shown in visible form: ESC as
// "^[", the others (bytes 0 to 31, 127, and the C1 controls U+0080 to U+009F
// as UTF-8) as "\x07"-style hex escapes. Everything else is kept.
std::string TerminalSafe(std::string_view text);

}  // namespace smtpqel::cli
