// TReplyReader: reads one SMTP reply (RFC 5321, 4.2 and 4.5.3.1.5) from bytes
// that arrive in pieces of any size.
//
// A reply is one or more lines, each ended by CR LF, a lone LF or a lone CR
// (servers that end lines with a bare LF are common enough to accept). Every
// line must begin with three digits, the same three on every line of one
// reply; a fourth character "-" announces that another line follows, anything
// else (or nothing: a bare code, or the code and one blank) ends the reply.
// The reply is always read to its last line, whatever its code, so the next
// reply starts where it should: judging the code is the caller's, against the
// command it answers. Lines of one reply with different codes, or a line
// without a code, are a protocol error (RFC 5321 4.2.1).
//
// Pure: no socket, no clock. The session feeds it what recv gave and asks for
// the state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "smtp/Secret.h"

namespace smtpqel {

class TSecretMask;

class TReplyReader {
 public:
  // Largest reply taken, line breaks included. A long multi-line greeting or
  // EHLO-style list fits many times over; past this the server is broken or
  // hostile.
  static constexpr std::size_t kMaxReplyBytes = 64 * 1024;

  enum class TState {
    Incomplete,  // more bytes are needed
    Complete,    // the final line arrived; Code() tells what the server said
    Malformed,   // a line did not begin with three digits
    MixedCodes,  // a line's code differs from the first line's
    TooLong,     // more than kMaxReplyBytes arrived without the final line
  };

  // Takes bytes of the reply and returns how many were used. Fewer than given
  // only once the reply has ended: the rest belongs to whatever follows it.
  // Once the state is no longer Incomplete, nothing more is taken.
  std::size_t Feed(std::string_view bytes);

  TState State() const noexcept { return state_; }
  bool Finished() const noexcept { return state_ != TState::Incomplete; }
  // Every whole line received so far, without its line break.
  const std::vector<std::string>& Lines() const noexcept { return lines_; }
  // The line that decided the state (the final, malformed or mixed line).
  const std::string& DecidingLine() const noexcept { return deciding_; }
  // The reply's code once Complete (220, 250, 354, 550...); 0 before.
  int Code() const noexcept { return code_; }
  // The message a rejecting reply carries: its deciding line from the fourth
  // character on (the separator after the code included), or the bare code
  // when the line holds nothing else.
  std::string RejectionText() const;

  // Hides the login's secrets in the lines and the deciding line (a line's
  // code and the character after it stay, so the reply reads the same).
  // Lines() and DecidingLine() show only the masked text from then on.
  void Mask(const TSecretMask& mask);
  // The deciding line as the server sent it: only for decoding a 334 prompt,
  // which is never shown.
  const std::string& UnmaskedDecidingLine() const noexcept {
    return masked_ ? unmaskedDeciding_.Reveal() : deciding_;
  }

  // Starts a new reply.
  void Reset();

 private:
  void EndLine();

  std::string line_;          // the line being received
  bool after_cr_ = false;     // the last byte taken was a CR
  std::size_t taken_ = 0;     // bytes of this reply so far
  std::vector<std::string> lines_;
  std::string deciding_;
  int code_ = 0;
  TState state_ = TState::Incomplete;
  bool masked_ = false;
  TSecret unmaskedDeciding_;
};

}  // namespace smtpqel
