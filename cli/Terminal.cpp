#include "cli/Terminal.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace smtpqel::cli {

#ifdef _WIN32
bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }
void UseBinaryStandardInput() { _setmode(_fileno(stdin), _O_BINARY); }
const char* EndOfInputKeys() { return "Ctrl-Z and Enter"; }
#else
bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }
void UseBinaryStandardInput() {}
const char* EndOfInputKeys() { return "Ctrl-D"; }
#endif

}  // namespace smtpqel::cli
