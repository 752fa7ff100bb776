// The client credentials every Schannel session starts from: no certificate
// of our own, TLS 1.2 or later, and the server's certificate left for us to
// check (see ServerCertificate.h).
#pragma once

#include "platform/win32/SecurityHeaders.h"

namespace smtpqel::platform {

class SchannelCredentials {
 public:
  // Acquires the handle. Raises Exception when Schannel refuses both
  // credential forms.
  SchannelCredentials();
  ~SchannelCredentials();
  SchannelCredentials(const SchannelCredentials&) = delete;
  SchannelCredentials& operator=(const SchannelCredentials&) = delete;

  // The handle for InitializeSecurityContextW.
  CredHandle* Handle() { return &handle_; }

 private:
  CredHandle handle_{};
};

}  // namespace smtpqel::platform
