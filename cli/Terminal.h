// The little that the CLI asks of the terminal, on Linux and on Windows.
#pragma once

#include <cstdio>
#include <string>

namespace smtpqel::cli {

// Whether the stream is a terminal (a progress bar and prompts make sense there).
bool IsTerminal(std::FILE* stream);
// Reads standard input as bytes: no CR LF translation on Windows.
void UseBinaryStandardInput();
// How a person ends typed input on this system.
const char* EndOfInputKeys();
// Shows the prompt on standard error and reads one line from the terminal
// on standard input without showing what is typed; false at end of input.
bool ReadLineWithoutEcho(const std::string& prompt, std::string& line);

}  // namespace smtpqel::cli
