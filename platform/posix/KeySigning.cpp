// RS256 keys through OpenSSL's EVP interface. Certificate stores are a
// Windows feature: natively a store location is refused in words.
#include "platform/KeySigning.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform/Exception.h"

namespace smtpqel {
namespace {

using TKey = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)>;

// The BIO reads the caller's bytes in place, so text must outlive it. The length is passed along,
// so text needs no terminating zero.
std::unique_ptr<BIO, int (*)(BIO*)> MemoryOf(std::string_view text) {
  return {BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free};
}

// Owns the private key together with the certificate found beside it. Signing changes neither:
// each call makes a digest context of its own.
class TOpenSslKey final : public TSigningKey {
 public:
  TOpenSslKey(TKey key, std::string certificate) : key_(std::move(key)), certificate_(std::move(certificate)) {}

  std::string SignSha256(std::string_view data) const override {
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t length = 0;
    // With a null output EVP_DigestSign only reports the room a signature needs, 256 bytes for a
    // 2048-bit key. No padding is chosen, so RSA keeps its PKCS#1 v1.5 default, which RS256
    // requires.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size()) != 1)
      throw Exception("the private key cannot sign");
    std::string signature(length, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
      throw Exception("the private key cannot sign");
    // The second call sets length to the bytes really written, which may be fewer than the room
    // reported.
    signature.resize(length);
    return signature;
  }
  std::string CertificateDer() const override { return certificate_; }

 private:
  TKey key_;
  std::string certificate_;
};

// The DER form of the first certificate in pem; empty when it holds none.
std::string FirstCertificate(std::string_view pem) {
  // A fresh BIO starts at the beginning of the text. The PEM reader skips blocks of other kinds,
  // so a key standing before the certificate does no harm.
  const auto memory = MemoryOf(pem);
  const std::unique_ptr<X509, void (*)(X509*)> certificate(PEM_read_bio_X509(memory.get(), nullptr, nullptr, nullptr),
                                                            X509_free);
  if (!certificate) return {};
  const int length = i2d_X509(certificate.get(), nullptr);
  std::string der(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  // i2d_X509 moves the pointer it is given past the bytes it wrote, so it gets a copy and der
  // keeps its own.
  unsigned char* out = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509(certificate.get(), &out);
  return der;
}

// The result is raw bytes, not hex: 20 for SHA-1 and 32 for SHA-256.
std::string Digest(const EVP_MD* kind, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, kind, nullptr);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace

std::unique_ptr<TSigningKey> SigningKeyFromPem(std::string_view pem) {
  const auto memory = MemoryOf(pem);
  // No passphrase callback: an encrypted key is refused rather than asked for.
  TKey key(PEM_read_bio_PrivateKey(memory.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr),
           EVP_PKEY_free);
  if (!key) throw Exception("the PEM text holds no private key (an unencrypted PKCS#8 or RSA key is needed)");
  // The PEM reader accepts other key types as well, such as elliptic curve keys, so the type is
  // checked before the key can reach the signer.
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
    throw Exception("the private key is not an RSA key (RS256 needs one)");
  // The same text is read a second time for the certificate. Its absence is no error here:
  // CertificateDer then returns an empty string.
  return std::make_unique<TOpenSslKey>(std::move(key), FirstCertificate(pem));
}

std::unique_ptr<TSigningKey> SigningKeyFromStore(std::string_view) {
  throw Exception("certificate stores are a Windows feature: give the path of a PEM file holding the key and certificate");
}

std::string Sha1Digest(std::string_view data) { return Digest(EVP_sha1(), data); }
std::string Sha256Digest(std::string_view data) { return Digest(EVP_sha256(), data); }

}  // namespace smtpqel
