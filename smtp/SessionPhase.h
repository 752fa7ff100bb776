// The phases of a session as TSMTP::Status() reports them to event handlers.
// The numbers are the component's classic phase codes: scripts compare them.
#pragma once

#include <cstdint>

namespace smtpqel {

enum class TPhase : std::uint8_t {
  Idle = 0,
  Preparing = 1,    // resolving, creating the socket, connecting
  Connected = 2,    // greeting, EHLO or HELO, TLS, login
  Closing = 3,      // QUIT
  Headers = 4,
  Envelope = 5,     // RSET, MAIL FROM, RCPT TO, DATA
  Body = 6,
  Attachments = 7,
  Canceled = 8,
  Encoding = 9,     // reading and encoding the attachments
};

constexpr std::uint8_t PhaseCode(TPhase phase) noexcept { return static_cast<std::uint8_t>(phase); }

// Whether a reply in this phase answers the message data (the body and the
// final "." are never logged, so the reply's step is "the message").
constexpr bool AnswersMessage(TPhase phase) noexcept {
  return phase == TPhase::Headers || phase == TPhase::Body || phase == TPhase::Attachments;
}

}  // namespace smtpqel
