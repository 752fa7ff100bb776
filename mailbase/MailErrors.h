// The mail error family shared by the transport base and the SMTP client. The
// class tells one failure from another; the message is the text that goes with
// it. No message carries a numeric socket error.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Exception.h"
#include "platform/SecureChannel.h"

namespace smtpqel {

// A protocol failure: a rejected reply, a malformed reply, an unusable address.
class EMailError : public Exception {
 public:
  using Exception::Exception;
};

// A socket failure. Code() is the socket error number when there is one (0
// otherwise); it is kept for callers that explain failures in words (the
// command-line sender), the message stays the family's fixed text.
class ESocketError : public Exception {
 public:
  explicit ESocketError(std::string message, int code = 0) : Exception(std::move(message)), code_(code) {}
  int Code() const noexcept { return code_; }

 private:
  int code_;
};

// A failure to protect the connection: the server offers no STARTTLS or
// refuses it, the handshake fails, or a certificate check does not hold. The
// message says why in words ("TLS handshake failed: the certificate has
// expired"); Cause() is the secure channel's own sorting of it (Other for the
// failures of the dialogue around TLS).
class ETlsError : public ESocketError {
 public:
  explicit ETlsError(std::string message, platform::TlsFailure cause = platform::TlsFailure::Other)
      : ESocketError(std::move(message)), cause_(cause) {}
  platform::TlsFailure Cause() const noexcept { return cause_; }

 private:
  platform::TlsFailure cause_;
};

// A login the server refused or that cannot be made (no mechanism in
// common); the message names the step, the server's whole reply and, for the
// replies users meet most, what to do.
class ELoginError : public EMailError {
 public:
  using EMailError::EMailError;
};

// What the message asks of its delivery that this session cannot give
// (REQUIRETLS without TLS, or to a server that does not offer it); nothing of
// the message was sent, and the message says why in words.
class EUnmetRequirementError : public EMailError {
 public:
  using EMailError::EMailError;
};

// A message whose addresses this server cannot take: an address beyond ASCII
// without SMTPUTF8 that has no ASCII form. Raised before MAIL FROM; the
// message says why in words.
class EAddressFormError : public EMailError {
 public:
  using EMailError::EMailError;
};

class ECanceledError : public Exception {
 public:
  ECanceledError() : Exception("Operation has been canceled") {}
};

class ETimedOutError : public Exception {
 public:
  ETimedOutError() : Exception("Operation timed out") {}
};

// "Winsock Error", whatever the code.
std::string WinsockErrorText(std::uint16_t code);

// Raises the ESocketError of a socket error number.
[[noreturn]] void RaiseSocketError(int code);

}  // namespace smtpqel
