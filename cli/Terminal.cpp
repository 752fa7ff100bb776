#include "cli/Terminal.h"

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

#ifdef _WIN32
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace smtpqel::cli {

#ifdef _WIN32
bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }
bool TerminalReadsUtf8() { return GetConsoleOutputCP() == CP_UTF8; }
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

bool TerminalReadsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string lowered;
    for (const char* c = value; *c != '\0'; ++c)
      if (*c != '-') lowered += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
    return lowered.find("utf8") != std::string::npos;
  }
  return false;
}
void UseBinaryStandardInput() {}
const char* EndOfInputKeys() { return "Ctrl-D"; }

namespace {

// While echo is off, a signal that ends the program (Ctrl-C, Ctrl-\, a
// closed terminal, kill) must not leave the user's shell without echo: its
// handler puts the terminal back, then the signal takes its usual course.
// A signal the program was started to ignore (nohup) stays ignored.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
termios gEchoingTerminal{};
struct sigaction gFormerActions[std::size(kEndingSignals)];
bool gWatched[std::size(kEndingSignals)];

void RestoreTerminalAndEnd(int signal) {
  tcsetattr(STDIN_FILENO, TCSANOW, &gEchoingTerminal);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (kEndingSignals[i] == signal) sigaction(signal, &gFormerActions[i], nullptr);
  }
  // Blocked while this handler runs: delivered, with the former action, on return.
  raise(signal);
}

// Echo off for its lifetime, with the ending signals watched.
class TEchoOff {
 public:
  explicit TEchoOff(const termios& saved) {
    gEchoingTerminal = saved;
    struct sigaction action{};
    action.sa_handler = RestoreTerminalAndEnd;
    sigemptyset(&action.sa_mask);
    for (int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      gWatched[i] = sigaction(kEndingSignals[i], nullptr, &gFormerActions[i]) == 0 &&
                    gFormerActions[i].sa_handler != SIG_IGN && sigaction(kEndingSignals[i], &action, nullptr) == 0;
    }
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  ~TEchoOff() {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &gEchoingTerminal);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      if (gWatched[i]) sigaction(kEndingSignals[i], &gFormerActions[i], nullptr);
    }
  }
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;
};

}  // namespace

bool ReadLineWithoutEcho(const std::string& prompt, std::string& line) {
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  termios saved{};
  std::optional<TEchoOff> echoOff;
  if (tcgetattr(STDIN_FILENO, &saved) == 0) echoOff.emplace(saved);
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
  echoOff.reset();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return !ended;
}
#endif

}  // namespace smtpqel::cli
