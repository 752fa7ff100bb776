// Schannel takes a client certificate as a CERT_CONTEXT whose key it finds
// through CERT_KEY_PROV_INFO (a store's certificate has it already). Wine's Schannel reads the key only from a
// CryptoAPI (rsaenh) container, never from CNG, so the key is imported into
// a container of the AES provider; Windows takes the same form.
#include "platform/win32/ClientCertificate.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/Exception.h"
#include "platform/win32/PemKeys.h"
#include "platform/win32/SecurityStatusNames.h"
#include "platform/win32/StoreCertificate.h"
#include "platform/win32/Utf8Text.h"

namespace smtpqel::platform {

namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

std::string ReadText(const std::string& file) {
  std::ifstream in(std::filesystem::path(Utf8ToWide(file)), std::ios::binary);
  if (!in) throw Exception("the client certificate file " + file + " cannot be opened");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A container name no other channel of this or another process uses.
std::wstring NewContainerName() {
  static std::atomic<unsigned> counter{0};
  return L"smtpqel-client-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) +
         L"-" + std::to_wstring(++counter);
}

class Provider {
 public:
  Provider(const std::wstring& container, DWORD flags) {
    if (!CryptAcquireContextW(&handle_, container.c_str(), MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, flags | CRYPT_SILENT))
      handle_ = 0;
  }
  ~Provider() {
    if (handle_ != 0) CryptReleaseContext(handle_, 0);
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  HCRYPTPROV get() const { return handle_; }

 private:
  HCRYPTPROV handle_ = 0;
};

}  // namespace

ClientCertificate::ClientCertificate(const std::string& setting) {
  if (IsStoreLocation(setting)) {
    StoreCertificate found = FindStoreCertificate(setting);
    // Schannel would take a certificate without its key and fail only in
    // the handshake, with nothing to say why.
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
    DWORD keyUse = 0;
    BOOL owned = FALSE;
    if (!CryptAcquireCertificatePrivateKey(found.certificate.get(),
                                           CRYPT_ACQUIRE_CACHE_FLAG | CRYPT_ACQUIRE_SILENT_FLAG |
                                               CRYPT_ACQUIRE_ALLOW_NCRYPT_KEY_FLAG,
                                           nullptr, &key, &keyUse, &owned))
      throw Exception("the certificate in " + found.name + " has no private key this user may use (" +
                      DescribeSecurityStatus(static_cast<long>(GetLastError())) + ")");
    certificate_ = std::move(found.certificate);
    return;
  }
  const std::string text = ReadText(setting);
  store_.reset(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!store_) throw Exception("the client certificate cannot be held (no certificate store)");
  // The first certificate is ours; the ones after it are its chain, kept in
  // the same store for Schannel to send along.
  for (std::size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at + kBegin.size())) {
    const std::size_t end = text.find(kEnd, at);
    if (end == std::string::npos) break;
    KeyBytes der;
    PCCERT_CONTEXT added = nullptr;
    if (!BlockBytes(std::string_view(text).substr(at, end + kEnd.size() - at), der) ||
        !CertAddEncodedCertificateToStore(store_.get(), X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                          CERT_STORE_ADD_USE_EXISTING, certificate_ ? nullptr : &added))
      throw Exception("a certificate in " + setting + " does not decode");
    if (added != nullptr) certificate_.reset(added);
  }
  if (!certificate_) throw Exception("the client certificate file " + setting + " holds no PEM certificate");
  ImportKey(text, setting);
}

void ClientCertificate::ImportKey(std::string_view pem, const std::string& file) {
  DecodedObject legacy;
  switch (DecodeRsaKey(pem, legacy)) {
    case PemKey::Missing:
      throw Exception("the client certificate file " + file +
                      " holds no private key (an unencrypted PKCS#8 or RSA key is needed)");
    case PemKey::NotRsa:
      throw Exception("the client certificate's key in " + file + " is not an RSA key (this build takes RSA only)");
    case PemKey::Rsa:
      break;
  }
  const std::wstring name = NewContainerName();
  Provider provider(name, CRYPT_NEWKEYSET);
  if (provider.get() == 0) throw Exception("no key container can be made for the client certificate (" + DescribeSecurityStatus(static_cast<long>(GetLastError())) + ")");
  container_.name = name;
  HCRYPTKEY key = 0;
  if (!CryptImportKey(provider.get(), legacy.As<BYTE>(), legacy.size(), 0, 0, &key))
    throw Exception("the client certificate's key cannot be imported (" + DescribeSecurityStatus(static_cast<long>(GetLastError())) + ")");
  CryptDestroyKey(key);

  // A key that is not the certificate's would fail the handshake with a
  // signature error the server reports no better than "bad certificate".
  DWORD size = 0;
  CryptExportPublicKeyInfo(provider.get(), AT_KEYEXCHANGE, X509_ASN_ENCODING, nullptr, &size);
  std::vector<BYTE> info(size);
  if (size == 0 || !CryptExportPublicKeyInfo(provider.get(), AT_KEYEXCHANGE, X509_ASN_ENCODING,
                                             reinterpret_cast<CERT_PUBLIC_KEY_INFO*>(info.data()), &size) ||
      !CertComparePublicKeyInfo(X509_ASN_ENCODING, &certificate_->pCertInfo->SubjectPublicKeyInfo,
                                reinterpret_cast<CERT_PUBLIC_KEY_INFO*>(info.data())))
    throw Exception("the private key in " + file + " does not belong to its certificate");

  CRYPT_KEY_PROV_INFO where{};
  where.pwszContainerName = container_.name.data();
  where.pwszProvName = const_cast<wchar_t*>(MS_ENH_RSA_AES_PROV_W);
  where.dwProvType = PROV_RSA_AES;
  where.dwKeySpec = AT_KEYEXCHANGE;
  if (!CertSetCertificateContextProperty(certificate_.get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &where))
    throw Exception("the client certificate cannot be joined to its key (" + DescribeSecurityStatus(static_cast<long>(GetLastError())) + ")");
}

ClientCertificate::~ClientCertificate() = default;

ClientCertificate::Container::~Container() {
  if (name.empty()) return;
  HCRYPTPROV gone = 0;
  CryptAcquireContextW(&gone, name.c_str(), MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_DELETEKEYSET | CRYPT_SILENT);
}

}  // namespace smtpqel::platform
