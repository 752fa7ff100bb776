// An input read as a command line: the arguments are the runs of bytes
// between zero bytes (a zero byte cannot be part of an argument that a
// program receives), so any argument text, line breaks included, is reached.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

}  // namespace smtpqel_fuzz
