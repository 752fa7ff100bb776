// The client credentials every Schannel session starts from: TLS 1.2 or
// later, the server's certificate left for us to check (see
// ServerCertificate.h), and our own certificate when one is given.
#pragma once

#include "platform/win32/SecurityHeaders.h"

namespace smtpqel::platform {

class SchannelCredentials {
 public:
  // Acquires the handle; clientCertificate (or null) must outlive it.
  // Raises Exception when Schannel refuses both credential forms.
  explicit SchannelCredentials(PCCERT_CONTEXT clientCertificate = nullptr);
  ~SchannelCredentials();
  SchannelCredentials(const SchannelCredentials&) = delete;
  SchannelCredentials& operator=(const SchannelCredentials&) = delete;

  // The handle for InitializeSecurityContextW.
  CredHandle* Handle() { return &handle_; }

 private:
  CredHandle handle_{};
};

}  // namespace smtpqel::platform
