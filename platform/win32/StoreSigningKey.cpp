// RS256 with a certificate's key from the user's or the machine's "My"
// store, found by its SHA-1 thumbprint. The key stays in its provider: CNG
// (NCrypt) where the system keeps it there, the older CryptoAPI provider for
// keys imported into one, as some tools still do. NCrypt is loaded when a
// store key is first used, so systems and hosts without it load the
// component all the same.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/KeySigning.h"
#include "platform/win32/CngHandles.h"
#include "platform/win32/StoreCertificate.h"

#include <ncrypt.h>

namespace smtpqel {

namespace {

using SignHashFunction = SECURITY_STATUS(WINAPI*)(NCRYPT_KEY_HANDLE, VOID*, PBYTE, DWORD, PBYTE, DWORD, DWORD*, DWORD);
using FreeObjectFunction = SECURITY_STATUS(WINAPI*)(NCRYPT_HANDLE);

struct NCryptCalls {
  SignHashFunction signHash = nullptr;
  FreeObjectFunction freeObject = nullptr;
};

const NCryptCalls& NCrypt() {
  static const NCryptCalls calls = [] {
    NCryptCalls found;
    HMODULE module = LoadLibraryW(L"ncrypt.dll");
    if (module != nullptr) {
      found.signHash = reinterpret_cast<SignHashFunction>(reinterpret_cast<void*>(GetProcAddress(module, "NCryptSignHash")));
      found.freeObject =
          reinterpret_cast<FreeObjectFunction>(reinterpret_cast<void*>(GetProcAddress(module, "NCryptFreeObject")));
    }
    return found;
  }();
  return calls;
}

using platform::CertificateHolder;
using platform::FindStoreCertificate;
using platform::StoreCertificate;

std::string Hex(DWORD value) {
  char text[11];
  snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

class TStoreSigningKey final : public TSigningKey {
 public:
  TStoreSigningKey(CertificateHolder certificate, HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key, DWORD keyUse, bool owned)
      : certificate_(std::move(certificate)), key_(key), keyUse_(keyUse), owned_(owned) {}
  ~TStoreSigningKey() override {
    if (aes_ != 0) CryptReleaseContext(aes_, 0);
    if (!owned_) return;
    if (keyUse_ == CERT_NCRYPT_KEY_SPEC) {
      if (NCrypt().freeObject != nullptr) NCrypt().freeObject(key_);
    } else {
      CryptReleaseContext(key_, 0);
    }
  }
  TStoreSigningKey(const TStoreSigningKey&) = delete;
  TStoreSigningKey& operator=(const TStoreSigningKey&) = delete;

  std::string SignSha256(std::string_view data) const override {
    return keyUse_ == CERT_NCRYPT_KEY_SPEC ? SignNCrypt(data) : SignLegacy(data);
  }

  std::string CertificateDer() const override {
    return std::string(reinterpret_cast<const char*>(certificate_->pbCertEncoded), certificate_->cbCertEncoded);
  }

 private:
  std::string SignNCrypt(std::string_view data) const {
    const NCryptCalls& calls = NCrypt();
    if (calls.signHash == nullptr) throw Exception("the certificate's key cannot sign: this system has no NCrypt");
    std::string hash = Sha256Digest(data);
    BCRYPT_PKCS1_PADDING_INFO padding = platform::Sha256Padding();
    auto* hashBytes = reinterpret_cast<PBYTE>(hash.data());
    DWORD size = 0;
    SECURITY_STATUS status = calls.signHash(key_, &padding, hashBytes, 32, nullptr, 0, &size, NCRYPT_PAD_PKCS1_FLAG);
    std::string signature(size, '\0');
    if (status == ERROR_SUCCESS)
      status = calls.signHash(key_, &padding, hashBytes, 32, reinterpret_cast<PBYTE>(signature.data()), size, &size,
                              NCRYPT_PAD_PKCS1_FLAG | NCRYPT_SILENT_FLAG);
    if (status != ERROR_SUCCESS) throw Exception("the certificate's key cannot sign (" + Hex(status) + ")");
    signature.resize(size);
    return signature;
  }

  // CryptoAPI gives the signature least significant byte first.
  std::string SignLegacy(std::string_view data) const {
    HCRYPTHASH hash = 0;
    HCRYPTPROV provider = key_;
    if (!CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)) {
      // A key of the base or strong provider knows no SHA-256; the AES
      // provider reads the same container and does.
      provider = AesProvider();
      if (provider == 0 || !CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash))
        throw Exception("the certificate's key cannot sign with SHA-256 (" + Hex(GetLastError()) + ")");
    }
    // Wine reports an imported key as usable both ways (3): the key it
    // holds is the exchange key, as PFX imports make it.
    const DWORD use = keyUse_ == AT_SIGNATURE ? AT_SIGNATURE : AT_KEYEXCHANGE;
    std::string signature;
    DWORD size = 0;
    bool signedHash = CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0) &&
                      CryptSignHashW(hash, use, nullptr, 0, nullptr, &size);
    if (signedHash) {
      signature.resize(size);
      signedHash = CryptSignHashW(hash, use, nullptr, 0, reinterpret_cast<BYTE*>(signature.data()), &size);
    }
    const DWORD error = GetLastError();
    CryptDestroyHash(hash);
    if (!signedHash) throw Exception("the certificate's key cannot sign (" + Hex(error) + ")");
    signature.resize(size);
    std::reverse(signature.begin(), signature.end());
    return signature;
  }

  // The key's container opened in the AES provider (kept for later
  // signatures), or 0.
  HCRYPTPROV AesProvider() const {
    if (aes_ != 0) return aes_;
    DWORD size = 0;
    if (!CertGetCertificateContextProperty(certificate_.get(), CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) return 0;
    std::vector<BYTE> buffer(size);
    if (!CertGetCertificateContextProperty(certificate_.get(), CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size)) return 0;
    const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
    if (info->dwProvType != PROV_RSA_FULL && info->dwProvType != PROV_RSA_SIG && info->dwProvType != PROV_RSA_AES) return 0;
    const DWORD flags = CRYPT_SILENT | (info->dwFlags & CRYPT_MACHINE_KEYSET);
    if (!CryptAcquireContextW(&aes_, info->pwszContainerName, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, flags)) aes_ = 0;
    return aes_;
  }

  CertificateHolder certificate_;
  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key_;
  DWORD keyUse_;
  bool owned_;
  mutable HCRYPTPROV aes_ = 0;
};

}  // namespace

std::unique_ptr<TSigningKey> SigningKeyFromStore(std::string_view location) {
  StoreCertificate found = FindStoreCertificate(location);
  CertificateHolder certificate = std::move(found.certificate);
  const std::string& name = found.name;
  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
  DWORD keyUse = 0;
  BOOL owned = FALSE;
  if (!CryptAcquireCertificatePrivateKey(certificate.get(),
                                         CRYPT_ACQUIRE_SILENT_FLAG | CRYPT_ACQUIRE_PREFER_NCRYPT_KEY_FLAG, nullptr, &key,
                                         &keyUse, &owned))
    throw Exception("the certificate in " + name + " has no private key this user may use (" + Hex(GetLastError()) + ")");
  return std::make_unique<TStoreSigningKey>(std::move(certificate), key, keyUse, owned != FALSE);
}

}  // namespace smtpqel
