// RS256 signatures for OAuth client assertions, and the digests that go with
// them. A key comes from PEM text (a private key, PKCS#8 or PKCS#1, and
// optionally its certificate) or, on Windows, from a certificate in the
// user's or the machine's "My" store with its key used through CNG.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace smtpqel {

class TSigningKey {
 public:
  virtual ~TSigningKey() = default;
  // RSASSA-PKCS1-v1_5 with SHA-256 over data: the raw signature bytes.
  virtual std::string SignSha256(std::string_view data) const = 0;
  // The DER bytes of the certificate that goes with the key; empty for a bare key.
  virtual std::string CertificateDer() const = 0;
};

// The key (and certificate, when present) in pem. Raises Exception with the
// reason in words when the text holds no usable RSA private key; the text is
// never quoted in the message.
std::unique_ptr<TSigningKey> SigningKeyFromPem(std::string_view pem);

// "store:CurrentUser\My\THUMBPRINT" or "store:LocalMachine\My\THUMBPRINT"
// (the certificate's SHA-1 thumbprint in hex). Natively raises Exception:
// certificate stores are a Windows feature.
std::unique_ptr<TSigningKey> SigningKeyFromStore(std::string_view location);

// Raw digests (20 and 32 bytes): x5t, x5t#S256, PKCE's S256.
std::string Sha1Digest(std::string_view data);
std::string Sha256Digest(std::string_view data);

}  // namespace smtpqel
