// Adds a DER certificate to the ROOT store of the Wine prefix it runs in, so
// the TLS tests can trust their own private CA. Tests only: on Windows this
// store asks the user to confirm, and product code never touches it.
// Usage: trust-test-ca CA.der   (exit 0 when the certificate is in the store)
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/win32/SecurityHeaders.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: trust-test-ca CA.der\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string der((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (der.empty()) {
    std::cerr << "trust-test-ca: cannot read " << argv[1] << "\n";
    return 1;
  }
  HCERTSTORE root = CertOpenSystemStoreW(0, L"ROOT");
  if (root == nullptr) {
    std::cerr << "trust-test-ca: no ROOT store (error " << GetLastError() << ")\n";
    return 1;
  }
  const BOOL added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING,
                                                      reinterpret_cast<const BYTE*>(der.data()),
                                                      static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                      nullptr);
  const DWORD error = GetLastError();
  CertCloseStore(root, 0);
  if (!added) {
    std::cerr << "trust-test-ca: the certificate was not added (error " << error << ")\n";
    return 1;
  }
  return 0;
}
