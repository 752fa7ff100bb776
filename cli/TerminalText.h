// Text from a server, made safe to print on a terminal. A reply may hold
// escape sequences that retitle or clear the window, move the cursor or fake
// a status line; printed as it is, it would do so on the user's screen. The
// log file keeps the bytes as they came: only what goes to the terminal is
// changed.
#pragma once

#include <string>
#include <string_view>

namespace smtpqel::cli {

// How the terminal reads bytes above 127.
enum class TerminalCoding {
  Utf8,       // as UTF-8: a C1 control is two bytes, U+0080 to U+009F
  EightBit,   // one character a byte (Latin-1 and the like): 0x80 to 0x9F are C1 controls
};

// text with every control character but the tab shown in visible form: ESC as
// "^[", the others (bytes 0 to 31, 127, and the C1 controls) as "\x07"-style
// hex escapes. A C1 control is U+0080 to U+009F written in UTF-8 and, since
// a terminal may read bytes one by one, any byte 0x80 to 0x9F that is not
// part of a whole UTF-8 character; for EightBit every such byte. Everything
// else is kept.
std::string TerminalSafe(std::string_view text, TerminalCoding coding);
// The same for the coding this process's terminal uses (TerminalCodingInUse).
std::string TerminalSafe(std::string_view text);

// The coding TerminalReadsUtf8 (Terminal.h) tells, asked once.
TerminalCoding TerminalCodingInUse();

}  // namespace smtpqel::cli
