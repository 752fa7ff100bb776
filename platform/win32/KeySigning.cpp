// RS256 keys from PEM text through CryptoAPI's decoders and CNG, and the
// digests. A PKCS#8 key carries a PKCS#1 one inside; either becomes the
// legacy private key blob of CryptoAPI (little-endian numbers), turned here
// into CNG's full private blob (big-endian) for BCryptImportKeyPair. Every
// buffer that held key material is zeroed before it is freed.
#include "platform/KeySigning.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/Exception.h"
#include "platform/win32/CngHandles.h"

namespace smtpqel {

namespace {

using platform::AlgorithmHolder;
using platform::DecodedObject;
using platform::KeyBytes;
using platform::KeyHolder;

const char kNoKey[] = "the PEM text holds no private key (an unencrypted PKCS#8 or RSA key is needed)";
const char kNotRsa[] = "the private key is not an RSA key (RS256 needs one)";
const char kCannotSign[] = "the private key cannot sign";

// The first block "-----BEGIN label-----" ... "-----END label-----" of pem,
// both lines included; empty when there is none.
std::string_view PemBlock(std::string_view pem, std::string_view label) {
  const std::string begin = "-----BEGIN " + std::string(label) + "-----";
  const std::string end = "-----END " + std::string(label) + "-----";
  const std::size_t at = pem.find(begin);
  if (at == std::string_view::npos) return {};
  const std::size_t stop = pem.find(end, at + begin.size());
  if (stop == std::string_view::npos) return {};
  return pem.substr(at, stop + end.size() - at);
}

// The DER bytes of a PEM block; false when its Base64 does not decode.
bool BlockBytes(std::string_view block, KeyBytes& der) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr))
    return false;
  der.resize(size);
  if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                            &size, nullptr, nullptr))
    return false;
  der.resize(size);
  return true;
}

// Appends count little-endian bytes from *from as big-endian, moving *from on.
void AppendReversed(KeyBytes& out, std::size_t& at, const BYTE*& from, std::size_t count) {
  std::reverse_copy(from, from + count, out.data() + at);
  from += count;
  at += count;
}

// CryptoAPI's PRIVATEKEYBLOB to CNG's BCRYPT_RSAFULLPRIVATE_BLOB.
void FullPrivateBlob(const DecodedObject& legacy, KeyBytes& blob) {
  const auto* header = legacy.As<BYTE>();
  const std::size_t fixed = sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
  if (legacy.size() < fixed) throw Exception(kNoKey);
  RSAPUBKEY rsa;
  std::memcpy(&rsa, header + sizeof(BLOBHEADER), sizeof rsa);
  const std::size_t modulus = rsa.bitlen / 8;
  const std::size_t half = (rsa.bitlen + 15) / 16;
  if (rsa.bitlen < 1024 || legacy.size() < fixed + 2 * modulus + 5 * half) throw Exception(kNoKey);
  BYTE exponent[4];
  std::size_t exponentSize = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const BYTE b = static_cast<BYTE>(rsa.pubexp >> shift);
    if (b != 0 || exponentSize != 0) exponent[exponentSize++] = b;
  }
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
  for (int i = 0; i < 5; ++i) AppendReversed(blob, at, from, half);
  AppendReversed(blob, at, from, modulus);
}

KeyHolder ImportRsa(const BYTE* pkcs1, DWORD size) {
  DecodedObject legacy;
  if (!legacy.Decode(PKCS_RSA_PRIVATE_KEY, pkcs1, size)) throw Exception(kNoKey);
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
  header->Magic = BCRYPT_RSAPRIVATE_MAGIC;
  const std::size_t shortSize =
      sizeof(BCRYPT_RSAKEY_BLOB) + header->cbPublicExp + header->cbModulus + header->cbPrime1 + header->cbPrime2;
  if (BCryptImportKeyPair(rsa.get(), nullptr, BCRYPT_RSAPRIVATE_BLOB, &key, blob.data(), static_cast<ULONG>(shortSize),
                          0) < 0)
    throw Exception(kNoKey);
  return KeyHolder(key);
}

// One DER element: its tag and where its contents lie in the input.
struct DerElement {
  BYTE tag = 0;
  std::size_t start = 0;
  std::size_t length = 0;
};

// The element at at (moved past it); false when the bytes end too soon.
bool ReadElement(const BYTE* der, std::size_t size, std::size_t& at, DerElement& element) {
  if (at + 2 > size) return false;
  element.tag = der[at++];
  std::size_t length = der[at++];
  if (length & 0x80) {
    const std::size_t count = length & 0x7f;
    if (count == 0 || count > 4 || at + count > size) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | der[at++];
  }
  if (length > size - at) return false;
  element.start = at;
  element.length = length;
  at += length;
  return true;
}

// PrivateKeyInfo ::= SEQUENCE { version INTEGER, algorithm SEQUENCE { OID,
// parameters }, privateKey OCTET STRING, ... }, read by hand where the
// system's decoder does not know the structure (Wine's crypt32).
KeyHolder ImportPkcs8ByHand(const KeyBytes& der) {
  static const BYTE kRsaOid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
  const BYTE* bytes = der.data();
  std::size_t at = 0;
  DerElement info, version, algorithm, oid, key;
  if (!ReadElement(bytes, der.size(), at, info) || info.tag != 0x30) throw Exception(kNoKey);
  at = info.start;
  const std::size_t end = info.start + info.length;
  if (!ReadElement(bytes, end, at, version) || version.tag != 0x02 || !ReadElement(bytes, end, at, algorithm) ||
      algorithm.tag != 0x30 || !ReadElement(bytes, end, at, key) || key.tag != 0x04)
    throw Exception(kNoKey);
  std::size_t inner = algorithm.start;
  if (!ReadElement(bytes, algorithm.start + algorithm.length, inner, oid) || oid.tag != 0x06) throw Exception(kNoKey);
  if (oid.length != sizeof kRsaOid || std::memcmp(bytes + oid.start, kRsaOid, sizeof kRsaOid) != 0)
    throw Exception(kNotRsa);
  return ImportRsa(bytes + key.start, static_cast<DWORD>(key.length));
}

// The PKCS#1 key inside a PKCS#8 one, which must be RSA.
KeyHolder ImportPkcs8(const KeyBytes& der) {
  DecodedObject info;
  if (!info.Decode(PKCS_PRIVATE_KEY_INFO, der.data(), static_cast<DWORD>(der.size()))) return ImportPkcs8ByHand(der);
  const auto* key = info.As<CRYPT_PRIVATE_KEY_INFO>();
  if (key->Algorithm.pszObjId == nullptr || std::strcmp(key->Algorithm.pszObjId, szOID_RSA_RSA) != 0)
    throw Exception(kNotRsa);
  return ImportRsa(key->PrivateKey.pbData, key->PrivateKey.cbData);
}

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
  BCryptDestroyHash(hash);
  if (finished < 0) throw Exception("the digest cannot be made");
  return out;
}

class TPemSigningKey final : public TSigningKey {
 public:
  TPemSigningKey(KeyHolder key, std::string certificate) : key_(std::move(key)), certificate_(std::move(certificate)) {}

  std::string SignSha256(std::string_view data) const override {
    std::string hash = Sha256Digest(data);
    BCRYPT_PKCS1_PADDING_INFO padding = platform::Sha256Padding();
    auto* hashBytes = reinterpret_cast<PUCHAR>(hash.data());
    ULONG size = 0;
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
  std::string certificate_;
};

}  // namespace

std::unique_ptr<TSigningKey> SigningKeyFromPem(std::string_view pem) {
  KeyBytes der;
  KeyHolder key;
  if (std::string_view block = PemBlock(pem, "PRIVATE KEY"); !block.empty()) {
    if (!BlockBytes(block, der)) throw Exception(kNoKey);
    key = ImportPkcs8(der);
  } else if (block = PemBlock(pem, "RSA PRIVATE KEY"); !block.empty()) {
    if (!BlockBytes(block, der)) throw Exception(kNoKey);
    key = ImportRsa(der.data(), static_cast<DWORD>(der.size()));
  } else if (!PemBlock(pem, "EC PRIVATE KEY").empty()) {
    throw Exception(kNotRsa);
  } else {
    throw Exception(kNoKey);
  }
  std::string certificate;
  if (std::string_view block = PemBlock(pem, "CERTIFICATE"); !block.empty()) {
    KeyBytes bytes;
    if (!BlockBytes(block, bytes)) throw Exception("the certificate in the PEM text does not decode");
    certificate.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  return std::make_unique<TPemSigningKey>(std::move(key), std::move(certificate));
}

std::string Sha1Digest(std::string_view data) { return Digest(BCRYPT_SHA1_ALGORITHM, data, 20); }
std::string Sha256Digest(std::string_view data) { return Digest(BCRYPT_SHA256_ALGORITHM, data, 32); }

}  // namespace smtpqel
