// Where a session stands between the calls of its steps: what the connection
// may carry next, and whether it outlives the message.
#pragma once

#include <cstdint>

namespace smtpqel {

enum class TSessionState : std::uint8_t {
  Closed,            // no connection
  Open,              // a connection that carries this message's commands
  InMessageData,     // between the 354 and the final ".": a command would read as a line of the message
  Kept,              // a delivered message's connection, left open for the next message
  Resuming,          // a kept connection taken up again, until the reply to MAIL FROM
  ResumingWithRset,  // the same, its RSET still to lead the pipelined envelope
};

// A kept connection taken up again has taken no part of this message yet.
constexpr bool IsResuming(TSessionState state) noexcept {
  return state == TSessionState::Resuming || state == TSessionState::ResumingWithRset;
}

}  // namespace smtpqel
