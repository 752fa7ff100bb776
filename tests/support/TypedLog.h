// A session log written as plain lines in a test, typed the way the
// component types its own: reply lines by their shape, "TLS: " lines as
// what a handshake gave, every other line as a command.
#pragma once

#include <string>
#include <vector>

#include "mailbase/LogKind.h"
#include "smtp/SessionFailure.h"

namespace smtpqel::testing_support {

inline std::vector<TLogEntry> TypedLog(const std::vector<std::string>& lines) {
  std::vector<TLogEntry> log;
  for (const std::string& line : lines) {
    const TLogKind kind = IsReplyLine(line)               ? TLogKind::Reply
                          : line.rfind("TLS: ", 0) == 0  ? TLogKind::Tls
                          : line.rfind("Note: ", 0) == 0 ? TLogKind::Note
                                                          : TLogKind::Command;
    log.push_back({kind, line});
  }
  return log;
}

}  // namespace smtpqel::testing_support
