// Owners for the CNG and CryptoAPI handles and buffers the signing and HTTPS
// code holds, and the one wipe every buffer that held key bytes gets.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/SecurityHeaders.h"

#include <bcrypt.h>

namespace smtpqel::platform {

struct AlgorithmClose {
  void operator()(BCRYPT_ALG_HANDLE algorithm) const { BCryptCloseAlgorithmProvider(algorithm, 0); }
};
using AlgorithmHolder = std::unique_ptr<void, AlgorithmClose>;

struct KeyDestroy {
  void operator()(BCRYPT_KEY_HANDLE key) const { BCryptDestroyKey(key); }
};
using KeyHolder = std::unique_ptr<void, KeyDestroy>;

struct StoreClose {
  void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using StoreHolder = std::unique_ptr<void, StoreClose>;

struct CertificateFree {
  void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
using CertificateHolder = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

// Bytes that hold a key: zeroed before they are freed.
class KeyBytes {
 public:
  KeyBytes() = default;
  explicit KeyBytes(std::size_t size) : bytes_(size) {}
  ~KeyBytes() { SecureZeroMemory(bytes_.data(), bytes_.size()); }
  KeyBytes(const KeyBytes&) = delete;
  KeyBytes& operator=(const KeyBytes&) = delete;
  BYTE* data() { return bytes_.data(); }
  const BYTE* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  void resize(std::size_t size) { bytes_.resize(size); }

 private:
  std::vector<BYTE> bytes_;
};

// A structure CryptDecodeObjectEx allocated (CRYPT_DECODE_ALLOC_FLAG),
// zeroed and freed with LocalFree.
class DecodedObject {
 public:
  DecodedObject() = default;
  ~DecodedObject() {
    if (data_ != nullptr) {
      SecureZeroMemory(data_, size_);
      LocalFree(data_);
    }
  }
  DecodedObject(const DecodedObject&) = delete;
  DecodedObject& operator=(const DecodedObject&) = delete;
  // Decodes der as structType; false when it is not one.
  bool Decode(LPCSTR structType, const BYTE* der, DWORD size) {
    return CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, structType, der, size,
                               CRYPT_DECODE_ALLOC_FLAG, nullptr, &data_, &size_) != FALSE;
  }
  template <class T>
  const T* As() const { return static_cast<const T*>(data_); }
  DWORD size() const { return size_; }

 private:
  void* data_ = nullptr;
  DWORD size_ = 0;
};

// RSASSA-PKCS1-v1_5 names SHA-256 in the signature; CNG needs it spelled out.
inline BCRYPT_PKCS1_PADDING_INFO Sha256Padding() {
  BCRYPT_PKCS1_PADDING_INFO padding{};
  padding.pszAlgId = BCRYPT_SHA256_ALGORITHM;
  return padding;
}

}  // namespace smtpqel::platform
