// RS256 keys from PEM text through CryptoAPI's decoders and CNG, and the
// digests. The key comes as the legacy private key blob of CryptoAPI
// (little-endian numbers, see PemKeys.h), turned here into CNG's full
// private blob (big-endian) for BCryptImportKeyPair. Every buffer that held
// key material is zeroed before it is freed.
#include "platform/KeySigning.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/Exception.h"
#include "platform/win32/CngHandles.h"
#include "platform/win32/PemKeys.h"

namespace smtpqel {

namespace {

using platform::AlgorithmHolder;
using platform::DecodedObject;
using platform::KeyBytes;
using platform::KeyHolder;

const char kNoKey[] = "the PEM text holds no private key (an unencrypted PKCS#8 or RSA key is needed)";
const char kNotRsa[] = "the private key is not an RSA key (RS256 needs one)";
const char kCannotSign[] = "the private key cannot sign";

// Appends count little-endian bytes from *from as big-endian, moving *from on.
void AppendReversed(KeyBytes& out, std::size_t& at, const BYTE*& from, std::size_t count) {
  std::reverse_copy(from, from + count, out.data() + at);
  from += count;
  at += count;
}

// CryptoAPI's PRIVATEKEYBLOB to CNG's BCRYPT_RSAFULLPRIVATE_BLOB.
void FullPrivateBlob(const DecodedObject& legacy, KeyBytes& blob) {
  const auto* header = legacy.As<BYTE>();
  // The legacy blob starts with an 8-byte BLOBHEADER and a 12-byte RSAPUBKEY, so the numbers begin
  // at byte 20.
  const std::size_t fixed = sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
  if (legacy.size() < fixed) throw Exception(kNoKey);
  RSAPUBKEY rsa;
  std::memcpy(&rsa, header + sizeof(BLOBHEADER), sizeof rsa);
  const std::size_t modulus = rsa.bitlen / 8;
  // The primes, their exponents and the coefficient each take half the modulus length, rounded up.
  // A 2048-bit key has a modulus of 256 bytes and halves of 128.
  const std::size_t half = (rsa.bitlen + 15) / 16;
  // This check covers every read below: for 2048 bits the blob needs 20 + 2 * 256 + 5 * 128 = 1172
  // bytes.
  if (rsa.bitlen < 1024 || legacy.size() < fixed + 2 * modulus + 5 * half) throw Exception(kNoKey);
  BYTE exponent[4];
  std::size_t exponentSize = 0;
  // Writes the public exponent big-endian without leading zero bytes: 65537 is 00 01 00 01 in four
  // bytes and is stored as 01 00 01, with exponentSize 3.
  for (int shift = 24; shift >= 0; shift -= 8) {
    const BYTE b = static_cast<BYTE>(rsa.pubexp >> shift);
    if (b != 0 || exponentSize != 0) exponent[exponentSize++] = b;
  }
  // The blob gets its full size once, before key bytes go in. Growing it later could move the
  // vector's contents and free the old buffer without zeroing it.
  blob.resize(sizeof(BCRYPT_RSAKEY_BLOB) + exponentSize + 2 * modulus + 5 * half);
  BCRYPT_RSAKEY_BLOB cng{};
  cng.Magic = BCRYPT_RSAFULLPRIVATE_MAGIC;
  cng.BitLength = rsa.bitlen;
  cng.cbPublicExp = static_cast<ULONG>(exponentSize);
  cng.cbModulus = static_cast<ULONG>(modulus);
  cng.cbPrime1 = cng.cbPrime2 = static_cast<ULONG>(half);
  std::memcpy(blob.data(), &cng, sizeof cng);
  std::size_t at = sizeof cng;
  std::memcpy(blob.data() + at, exponent, exponentSize);
  at += exponentSize;
  // The legacy order: modulus, prime1, prime2, exponent1, exponent2,
  // coefficient, private exponent; CNG's full blob keeps it.
  const BYTE* from = header + fixed;
  AppendReversed(blob, at, from, modulus);
  // The five half-length numbers sit between the modulus and the private exponent. Since from and
  // at move on with each call, the order of these calls decides which number lands where.
  for (int i = 0; i < 5; ++i) AppendReversed(blob, at, from, half);
  AppendReversed(blob, at, from, modulus);
}

// Builds the CNG blob and imports it, first in the full form and then in the short one. The blob
// is zeroed on return, also when an import throws, and the caller owns the key handle.
KeyHolder ImportRsa(const DecodedObject& legacy) {
  KeyBytes blob;
  FullPrivateBlob(legacy, blob);
  BCRYPT_ALG_HANDLE opened = nullptr;
  if (BCryptOpenAlgorithmProvider(&opened, BCRYPT_RSA_ALGORITHM, nullptr, 0) < 0) throw Exception(kCannotSign);
  AlgorithmHolder rsa(opened);
  BCRYPT_KEY_HANDLE key = nullptr;
  if (BCryptImportKeyPair(rsa.get(), nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, &key, blob.data(),
                          static_cast<ULONG>(blob.size()), 0) >= 0)
    return KeyHolder(key);
  // Systems whose CNG takes only the short private blob: the same numbers
  // up to the second prime.
  auto* header = reinterpret_cast<BCRYPT_RSAKEY_BLOB*>(blob.data());
  // The short form has the same header and the same leading fields, so changing the magic and
  // passing a smaller size is enough. For a 2048-bit key with exponent 65537 that is 24 + 3 + 256
  // + 128 + 128 = 539 bytes.
  header->Magic = BCRYPT_RSAPRIVATE_MAGIC;
  const std::size_t shortSize =
      sizeof(BCRYPT_RSAKEY_BLOB) + header->cbPublicExp + header->cbModulus + header->cbPrime1 + header->cbPrime2;
  if (BCryptImportKeyPair(rsa.get(), nullptr, BCRYPT_RSAPRIVATE_BLOB, &key, blob.data(), static_cast<ULONG>(shortSize),
                          0) < 0)
    throw Exception(kNoKey);
  return KeyHolder(key);
}

// The length must be exactly the algorithm's digest size, as BCryptFinishHash refuses a buffer of
// another size.
std::string Digest(const wchar_t* algorithm, std::string_view data, std::size_t length) {
  BCRYPT_ALG_HANDLE opened = nullptr;
  if (BCryptOpenAlgorithmProvider(&opened, algorithm, nullptr, 0) < 0) throw Exception("the digest cannot be made");
  AlgorithmHolder provider(opened);
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptCreateHash(provider.get(), &hash, nullptr, 0, nullptr, 0, 0) < 0) throw Exception("the digest cannot be made");
  std::string out(length, '\0');
  const NTSTATUS fed =
      BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), static_cast<ULONG>(data.size()), 0);
  const NTSTATUS finished = fed < 0 ? fed : BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(out.data()),
                                                            static_cast<ULONG>(out.size()), 0);
  // The hash handle has no holder, so it is destroyed before a failure is thrown.
  BCryptDestroyHash(hash);
  if (finished < 0) throw Exception("the digest cannot be made");
  return out;
}

// Signs through a CNG key handle and keeps no key bytes of its own. The certificate travels with
// it only so that the caller can ask for it.
class TPemSigningKey final : public TSigningKey {
 public:
  TPemSigningKey(KeyHolder key, std::string certificate) : key_(std::move(key)), certificate_(std::move(certificate)) {}

  std::string SignSha256(std::string_view data) const override {
    std::string hash = Sha256Digest(data);
    BCRYPT_PKCS1_PADDING_INFO padding = platform::Sha256Padding();
    auto* hashBytes = reinterpret_cast<PUCHAR>(hash.data());
    ULONG size = 0;
    // With no output buffer the call only reports the signature's size, which is the modulus
    // length: 256 bytes for a 2048-bit key. The second call signs. The 32 is the length of the
    // SHA-256 digest made above.
    if (BCryptSignHash(key_.get(), &padding, hashBytes, 32, nullptr, 0, &size, BCRYPT_PAD_PKCS1) < 0)
      throw Exception(kCannotSign);
    std::string signature(size, '\0');
    if (BCryptSignHash(key_.get(), &padding, hashBytes, 32, reinterpret_cast<PUCHAR>(signature.data()), size, &size,
                       BCRYPT_PAD_PKCS1) < 0)
      throw Exception(kCannotSign);
    signature.resize(size);
    return signature;
  }

  std::string CertificateDer() const override { return certificate_; }

 private:
  KeyHolder key_;
  // DER bytes, empty when the PEM text held no certificate.
  std::string certificate_;
};

}  // namespace

// DecodeRsaKey sorts out the text, ImportRsa turns the decoded key into a CNG handle, and the
// decoded copy is zeroed when legacy goes out of scope.
std::unique_ptr<TSigningKey> SigningKeyFromPem(std::string_view pem) {
  DecodedObject legacy;
  switch (platform::DecodeRsaKey(pem, legacy)) {
    case platform::PemKey::Missing:
      throw Exception(kNoKey);
    case platform::PemKey::NotRsa:
      throw Exception(kNotRsa);
    case platform::PemKey::Rsa:
      break;
  }
  KeyHolder key = ImportRsa(legacy);
  std::string certificate;
  // A certificate is optional, but one that is present and does not decode fails the whole call.
  if (std::string_view block = platform::PemBlock(pem, "CERTIFICATE"); !block.empty()) {
    KeyBytes bytes;
    if (!platform::BlockBytes(block, bytes)) throw Exception("the certificate in the PEM text does not decode");
    certificate.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  return std::make_unique<TPemSigningKey>(std::move(key), std::move(certificate));
}

std::string Sha1Digest(std::string_view data) { return Digest(BCRYPT_SHA1_ALGORITHM, data, 20); }
std::string Sha256Digest(std::string_view data) { return Digest(BCRYPT_SHA256_ALGORITHM, data, 32); }

}  // namespace smtpqel
