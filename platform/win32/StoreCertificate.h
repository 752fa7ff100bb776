// Certificates in the user's or the machine's "My" store, named
// store:CurrentUser\My\THUMBPRINT or store:LocalMachine\My\THUMBPRINT (the
// SHA-1 thumbprint, as the certificate dialogue shows it).
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/CngHandles.h"

namespace smtpqel::platform {

struct StoreCertificate {
  CertificateHolder certificate;
  std::string name;  // the store, as the location named it: "store:CurrentUser\My"
};

// Whether text names a store location rather than a file ("store:", any case).
bool IsStoreLocation(std::string_view text);

// The certificate at location. Raises Exception when the location is not of
// that form, the store cannot be opened or holds no such certificate.
StoreCertificate FindStoreCertificate(std::string_view location);

}  // namespace smtpqel::platform
