#include "cli/Terminal.h"

#ifdef _WIN32
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace smtpqel::cli {

#ifdef _WIN32
bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }
void UseBinaryStandardInput() { _setmode(_fileno(stdin), _O_BINARY); }
const char* EndOfInputKeys() { return "Ctrl-Z and Enter"; }

bool ReadLineWithoutEcho(const std::string& prompt, std::string& line) {
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  // _getch reads the console key by key and never echoes.
  for (;;) {
    const int c = _getch();
    if (c == '\r' || c == '\n') break;
    if (c == 3 || c == 26) {  // Ctrl-C, Ctrl-Z: no password
      std::fputc('\n', stderr);
      return false;
    }
    if (c == '\b') {
      if (!line.empty()) line.pop_back();
      continue;
    }
    if (c == 0 || c == 0xE0) {  // a function or arrow key: its second code follows
      _getch();
      continue;
    }
    line += static_cast<char>(c);
  }
  std::fputc('\n', stderr);
  return true;
}
#else
bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }
void UseBinaryStandardInput() {}
const char* EndOfInputKeys() { return "Ctrl-D"; }

bool ReadLineWithoutEcho(const std::string& prompt, std::string& line) {
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  termios saved{};
  const bool isTty = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (isTty) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  // Byte by byte from the descriptor: a stdio buffer would keep what follows
  // the line (the message body, typed next) where the body reader cannot see it.
  bool ended = false;
  char c;
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got <= 0) {
      ended = line.empty();
      break;
    }
    if (c == '\n') break;
    line += c;
  }
  if (isTty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return !ended;
}
#endif

}  // namespace smtpqel::cli
