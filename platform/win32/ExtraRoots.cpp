/*
 * Loads the certificates of a PEM file into a memory store and tells whether a given certificate
 * is among them. The constructor cuts the text into blocks and AddBlock decodes each into the
 * store. Blocks that do not decode are skipped, but a file that yields none is refused. The object
 * owns the store until its destructor closes it.
 */
#include "platform/win32/ExtraRoots.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "platform/Exception.h"
#include "platform/win32/Utf8Text.h"

namespace smtpqel::platform {

namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

// Adds one PEM block (its BEGIN and END lines included); false when its
// Base64 or its certificate does not decode.
bool AddBlock(HCERTSTORE store, std::string_view block) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr))
    return false;
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                            &size, nullptr, nullptr))
    return false;
  // A certificate the store already holds counts as success, so a file that repeats one still
  // loads.
  return CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_USE_EXISTING,
                                          nullptr) != FALSE;
}

}  // namespace

ExtraRoots::ExtraRoots(const std::string& pemFile) {
  std::ifstream file(std::filesystem::path(Utf8ToWide(pemFile)), std::ios::binary);
  if (!file) throw Exception("the CA file " + pemFile + " cannot be opened");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  store_ = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  if (store_ == nullptr) throw Exception("the CA file " + pemFile + " cannot be read (no certificate store)");
  std::size_t added = 0;
  // The search resumes just past the last BEGIN line, so a block that fails does not hide a later
  // one.
  for (std::size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at + kBegin.size())) {
    const std::size_t end = text.find(kEnd, at);
    if (end == std::string::npos) break;
    if (AddBlock(store_, std::string_view(text).substr(at, end + kEnd.size() - at))) ++added;
  }
  if (added == 0) {
    // The destructor does not run for a constructor that throws, so the store is closed here.
    CertCloseStore(store_, 0);
    store_ = nullptr;
    throw Exception("the CA file " + pemFile + " holds no PEM certificate");
  }
}

ExtraRoots::~ExtraRoots() {
  if (store_ != nullptr) CertCloseStore(store_, 0);
}

bool ExtraRoots::Holds(PCCERT_CONTEXT certificate) const {
  if (store_ == nullptr || certificate == nullptr) return false;
  PCCERT_CONTEXT found =
      CertFindCertificateInStore(store_, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, certificate, nullptr);
  if (found == nullptr) return false;
  // The search returns a reference of its own, which must be freed.
  CertFreeCertificateContext(found);
  return true;
}

}  // namespace smtpqel::platform
