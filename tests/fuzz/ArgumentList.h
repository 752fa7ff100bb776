// An input read as a command line: the arguments are the runs of bytes
// between zero bytes (a zero byte cannot be part of an argument that a
// program receives), so any argument text, line breaks included, is reached.
// And what both command lines promise of a refusal: one line on the terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/TerminalText.h"
#include "fuzz/FuzzCheck.h"

namespace smtpqel_fuzz {

inline std::vector<std::string> ArgumentList(std::string_view input) {
  std::vector<std::string> args;
  if (input.empty()) return args;
  args.emplace_back();
  for (const char c : input) {
    if (c == '\0') {
      args.emplace_back();
    } else {
      args.back() += c;
    }
  }
  return args;
}

// A refusal's words, as PrintProblem shows them: not empty, one line, no escape.
inline void CheckRefusalLine(const smtpqel::cli::UsageError& usage) {
  FUZZ_CHECK(!usage.message.empty());
  for (const char c : smtpqel::cli::TerminalSafe(usage.message)) FUZZ_CHECK(c != '\n' && c != '\r' && c != '\x1b');
}

}  // namespace smtpqel_fuzz
