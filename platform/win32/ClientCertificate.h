// The certificate this client shows the server, with its private key where
// Schannel finds it: a PEM file's key goes into a key container of its own,
// named after this process, and the container is deleted with the object; a
// store's certificate keeps the key its store holds.
// Keep the object alive as long as any credentials made from it.
#pragma once

#include <string>

#include "platform/win32/CngHandles.h"

namespace smtpqel::platform {

class ClientCertificate {
 public:
  // setting: a PEM file holding the certificate (its chain may follow) and
  // its RSA key, PKCS#8 or PKCS#1; or a store location (StoreCertificate.h)
  // of a certificate with its key. Raises Exception when the file cannot be
  // read, holds no certificate or key, or the key is not the certificate's;
  // or when the store holds no such certificate or no key for it.
  explicit ClientCertificate(const std::string& setting);
  ~ClientCertificate();
  ClientCertificate(const ClientCertificate&) = delete;
  ClientCertificate& operator=(const ClientCertificate&) = delete;

  PCCERT_CONTEXT Context() const { return certificate_.get(); }

 private:
  void ImportKey(std::string_view pem, const std::string& file);

  // The key container's name, deleted with it (also when the constructor
  // fails after making it).
  struct Container {
    ~Container();
    std::wstring name;  // empty until the container exists
  };

  Container container_;
  StoreHolder store_;
  CertificateHolder certificate_;
};

}  // namespace smtpqel::platform
