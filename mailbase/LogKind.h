// The kinds of the session log's lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace smtpqel {

// What a line of the session log is, so that its readers never have to tell
// it from its text.
enum class TLogKind : std::uint8_t {
  Command,      // a command line the client sent
  Reply,        // a line of a server reply
  MessageLine,  // a header line of the message (DATA's content is not logged)
  Tls,          // what a finished TLS handshake gave
  Note,         // what the component tells about the session (an option the server cannot honour)
  Failure,      // the failure that ended the session
};

// Starts a note of the component about the session.
constexpr std::string_view kNotePrefix = "Note: ";

// A line of the session log with its kind.
struct TLogEntry {
  TLogKind kind;
  std::string text;
};

}  // namespace smtpqel
