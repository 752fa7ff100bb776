#include "oauth_win/TestFiles.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "platform/win32/SecurityHeaders.h"

namespace smtpqel::tests {

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') throw std::runtime_error(std::string(name) + " is not set: run through run-oauth-platform-tests");
  return value;
}

}  // namespace

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

unsigned short EndpointPort(const std::string& kind) {
  std::istringstream lines(ReadWhole(Variable("SMTPQEL_OAUTH_PORTS")));
  std::string name;
  unsigned port = 0;
  while (lines >> name >> port)
    if (name == kind) return static_cast<unsigned short>(port);
  throw std::runtime_error("no endpoint " + kind);
}

std::string EndpointUrl(const std::string& kind, const std::string& path) {
  return "https://localhost:" + std::to_string(EndpointPort(kind)) + path;
}

std::string CertFile(const std::string& name) { return Variable("SMTPQEL_OAUTH_CERTS") + "\\" + name; }
std::string KeyFile(const std::string& name) { return Variable("SMTPQEL_OAUTH_KEYS") + "\\" + name; }

std::string ImportSigningCertificate() {
  std::string pfx = ReadWhole(KeyFile("rsa.pfx"));
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), reinterpret_cast<BYTE*>(pfx.data())};
  HCERTSTORE imported = PFXImportCertStore(&blob, L"", CRYPT_USER_KEYSET);
  if (imported == nullptr) return "PFXImportCertStore: error " + std::to_string(GetLastError());
  HCERTSTORE my = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"My");
  if (my == nullptr) {
    CertCloseStore(imported, 0);
    return "the My store: error " + std::to_string(GetLastError());
  }
  PCCERT_CONTEXT certificate = nullptr;
  int added = 0;
  while ((certificate = CertEnumCertificatesInStore(imported, certificate)) != nullptr)
    if (CertAddCertificateContextToStore(my, certificate, CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) ++added;
  CertCloseStore(my, 0);
  CertCloseStore(imported, 0);
  return added == 1 ? std::string() : std::to_string(added) + " certificates added, not 1";
}

std::string SigningCertificateLocation() {
  std::string text = ReadWhole(KeyFile("thumbprint.txt"));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return "store:CurrentUser\\My\\" + text;
}

}  // namespace smtpqel::tests
