// What a message asks of its delivery beyond the addresses: delivery status
// notifications (RFC 3461) and REQUIRETLS (RFC 8689), the check of their
// values, and the parameters they add to MAIL FROM and RCPT TO when the
// server offers the extension. Pure: no socket.
#pragma once

#include <string>
#include <string_view>

#include "smtp/Extensions.h"

namespace smtpqel {

struct TDeliveryOptions {
  // "", "never", or any of "success", "failure", "delay" joined by commas
  // (case-insensitive).
  std::string dsnNotify;
  // "", "full" or "headers" (case-insensitive).
  std::string dsnReturn;
  // Any text up to kMaxEnvelopeIdBytes; xtext-encoded on the wire.
  std::string dsnEnvelopeId;
  bool requireTls = false;

  // The longest envelope identifier, before its encoding (RFC 3461 4.4).
  static constexpr std::size_t kMaxEnvelopeIdBytes = 100;

  bool AsksForDsn() const noexcept { return !dsnNotify.empty() || !dsnReturn.empty() || !dsnEnvelopeId.empty(); }
  bool Any() const noexcept { return AsksForDsn() || requireTls; }
};

// Whether DsnNotify / DsnReturn take the value (the front ends check early).
bool ValidDsnNotify(std::string_view value);
bool ValidDsnReturn(std::string_view value);

// Raises EMailError naming the member (DsnNotify, DsnReturn, DsnEnvelopeId)
// whose value it does not take.
void CheckDeliveryOptions(const TDeliveryOptions& options);

// What follows "MAIL FROM:<address>": " RET=", " ENVID=" when the server
// offers DSN, " REQUIRETLS" when asked for and offered; each with its blank.
std::string MailFromParameters(const TDeliveryOptions& options, const TExtensions& extensions);
// What follows "RCPT TO:<address>": " NOTIFY=" when the server offers DSN.
std::string RcptToParameters(const TDeliveryOptions& options, const TExtensions& extensions);

}  // namespace smtpqel
