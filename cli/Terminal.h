// The little that the CLI asks of the terminal, on Linux and on Windows.
#pragma once

#include <cstdio>
#include <string>

namespace smtpqel::cli {

// Whether the stream is a terminal (a progress bar and prompts make sense there).
bool IsTerminal(std::FILE* stream);
// Whether the terminal reads bytes as UTF-8: natively when the locale's
// environment (LC_ALL, else LC_CTYPE, else LANG) names UTF-8, on Windows
// when the console's output code page is UTF-8.
bool TerminalReadsUtf8();
// Reads standard input as bytes: no CR LF translation on Windows.
void UseBinaryStandardInput();
// How a person ends typed input on this system.
const char* EndOfInputKeys();
// Shows the prompt on standard error and reads one line from the terminal
// on standard input without showing what is typed; false at end of input.
bool ReadLineWithoutEcho(const std::string& prompt, std::string& line);

}  // namespace smtpqel::cli
