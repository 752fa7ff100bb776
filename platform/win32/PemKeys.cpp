// A PKCS#8 key carries a PKCS#1 one inside; Wine's crypt32 does not know the
// PKCS#8 structure, so it is read by hand where the decoder refuses it.
#include "platform/win32/PemKeys.h"

#include <cstring>
#include <string>

namespace smtpqel::platform {

namespace {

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

PemKey DecodePkcs1(const BYTE* pkcs1, std::size_t size, DecodedObject& legacy) {
  return legacy.Decode(PKCS_RSA_PRIVATE_KEY, pkcs1, static_cast<DWORD>(size)) ? PemKey::Rsa : PemKey::Missing;
}

// PrivateKeyInfo ::= SEQUENCE { version INTEGER, algorithm SEQUENCE { OID,
// parameters }, privateKey OCTET STRING, ... }
PemKey DecodePkcs8ByHand(const KeyBytes& der, DecodedObject& legacy) {
  static const BYTE kRsaOid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
  const BYTE* bytes = der.data();
  std::size_t at = 0;
  DerElement info, version, algorithm, oid, key;
  if (!ReadElement(bytes, der.size(), at, info) || info.tag != 0x30) return PemKey::Missing;
  at = info.start;
  const std::size_t end = info.start + info.length;
  if (!ReadElement(bytes, end, at, version) || version.tag != 0x02 || !ReadElement(bytes, end, at, algorithm) ||
      algorithm.tag != 0x30 || !ReadElement(bytes, end, at, key) || key.tag != 0x04)
    return PemKey::Missing;
  std::size_t inner = algorithm.start;
  if (!ReadElement(bytes, algorithm.start + algorithm.length, inner, oid) || oid.tag != 0x06) return PemKey::Missing;
  if (oid.length != sizeof kRsaOid || std::memcmp(bytes + oid.start, kRsaOid, sizeof kRsaOid) != 0)
    return PemKey::NotRsa;
  return DecodePkcs1(bytes + key.start, key.length, legacy);
}

PemKey DecodePkcs8(const KeyBytes& der, DecodedObject& legacy) {
  DecodedObject info;
  if (!info.Decode(PKCS_PRIVATE_KEY_INFO, der.data(), static_cast<DWORD>(der.size())))
    return DecodePkcs8ByHand(der, legacy);
  const auto* key = info.As<CRYPT_PRIVATE_KEY_INFO>();
  if (key->Algorithm.pszObjId == nullptr || std::strcmp(key->Algorithm.pszObjId, szOID_RSA_RSA) != 0)
    return PemKey::NotRsa;
  return DecodePkcs1(key->PrivateKey.pbData, key->PrivateKey.cbData, legacy);
}

}  // namespace

std::string_view PemBlock(std::string_view pem, std::string_view label) {
  const std::string begin = "-----BEGIN " + std::string(label) + "-----";
  const std::string end = "-----END " + std::string(label) + "-----";
  const std::size_t at = pem.find(begin);
  if (at == std::string_view::npos) return {};
  const std::size_t stop = pem.find(end, at + begin.size());
  if (stop == std::string_view::npos) return {};
  return pem.substr(at, stop + end.size() - at);
}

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

PemKey DecodeRsaKey(std::string_view pem, DecodedObject& legacy) {
  KeyBytes der;
  if (std::string_view block = PemBlock(pem, "PRIVATE KEY"); !block.empty())
    return BlockBytes(block, der) ? DecodePkcs8(der, legacy) : PemKey::Missing;
  if (std::string_view block = PemBlock(pem, "RSA PRIVATE KEY"); !block.empty())
    return BlockBytes(block, der) ? DecodePkcs1(der.data(), der.size(), legacy) : PemKey::Missing;
  if (!PemBlock(pem, "EC PRIVATE KEY").empty()) return PemKey::NotRsa;
  return PemKey::Missing;
}

}  // namespace smtpqel::platform
