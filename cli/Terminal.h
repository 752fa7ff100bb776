// The little that the CLI asks of the terminal, on Linux and on Windows.
#pragma once

#include <cstdio>

namespace smtpqel::cli {

// Whether the stream is a terminal (a progress bar and prompts make sense there).
bool IsTerminal(std::FILE* stream);
// Reads standard input as bytes: no CR LF translation on Windows.
void UseBinaryStandardInput();
// How a person ends typed input on this system.
const char* EndOfInputKeys();

}  // namespace smtpqel::cli
