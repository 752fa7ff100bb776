// The check of the server's certificate, done by hand because Schannel's own
// (SCH_CRED_AUTO_CRED_VALIDATION) is weaker on some systems: Wine's accepts a
// self-signed server. Three checks, all needed: the chain's own trust status
// (Wine's SSL policy check passed a leaf whose chain was only partial), the
// SSL policy for a server (usage, validity), and the name, by the rules both
// back ends share (CertificateNames.h): the SSL policy's own name match takes
// a common name where there is no subjectAltName and, under Wine, refuses a
// correct IP address entry. Revocation is not asked for, as on the OpenSSL
// side: mail servers' CRL and OCSP addresses are often out of reach, and a
// failed fetch would refuse them all.
#include <memory>

#include "platform/win32/SecurityStatusNames.h"
#include "platform/win32/ServerCertificate.h"

#include <bcrypt.h>

namespace smtpqel::platform {

namespace {

constexpr DWORD kUntrustedChain = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
                                  CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_CYCLIC;

struct ChainFree {
  void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using ChainHolder = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;

struct StoreClose {
  void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using StoreHolder = std::unique_ptr<void, StoreClose>;

// The SSL policy's fdwChecks flags (wininet.h, which the rest of this code
// does not need).
constexpr DWORD kIgnoreUnknownCa = 0x00000100;   // SECURITY_FLAG_IGNORE_UNKNOWN_CA
constexpr DWORD kIgnoreNameMatch = 0x00001000;   // SECURITY_FLAG_IGNORE_CERT_CN_INVALID

const char kNotTrusted[] = "the certificate is not trusted";

// Which end of its validity period a certificate of the chain missed.
std::string TimeRefusal(PCCERT_CHAIN_CONTEXT chain) {
  if (chain->cChain > 0) {
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    for (DWORD i = 0; i < simple->cElement; ++i) {
      const LONG when = CertVerifyTimeValidity(nullptr, simple->rgpElement[i]->pCertContext->pCertInfo);
      if (when < 0) return "the certificate is not valid yet";
      if (when > 0) return "the certificate has expired";
    }
  }
  return "the certificate has expired";
}

// The certificate the chain ends at, or null.
PCCERT_CONTEXT ChainRoot(PCCERT_CHAIN_CONTEXT chain) {
  if (chain->cChain == 0) return nullptr;
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[chain->cChain - 1];
  if (simple->cElement == 0) return nullptr;
  return simple->rgpElement[simple->cElement - 1]->pCertContext;
}

// The chain's status, with an untrusted root forgiven when that root is one
// the CA file gave: the system does not know it, the user named it. A
// certificate whose pinned digest matched needs no root at all.
DWORD ChainStatus(PCCERT_CHAIN_CONTEXT chain, const ExtraRoots& extraRoots, bool pinned) {
  DWORD status = chain->TrustStatus.dwErrorStatus;
  if ((status & CERT_TRUST_IS_UNTRUSTED_ROOT) && extraRoots.Holds(ChainRoot(chain)))
    status &= ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT);
  if (pinned) status &= ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN);
  return status;
}

std::string ChainRefusal(PCCERT_CHAIN_CONTEXT chain, DWORD status) {
  if (status == CERT_TRUST_NO_ERROR) return std::string();
  if (status & kUntrustedChain) return kNotTrusted;
  if (status & CERT_TRUST_IS_NOT_TIME_VALID) return TimeRefusal(chain);
  if (status & CERT_TRUST_IS_REVOKED) return "the certificate has been revoked";
  if (status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return "the certificate is not meant for a server";
  return std::string(kNotTrusted) + " (chain status " + DescribeSecurityStatus(static_cast<long>(status)) + ")";
}

// The SSL policy without its name match (checked by hand after it); a root
// the CA file gave is not an unknown one.
std::string PolicyRefusal(PCCERT_CHAIN_CONTEXT chain, bool extraRoot) {
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = kIgnoreNameMatch | (extraRoot ? kIgnoreUnknownCa : 0);
  ssl.pwszServerName = nullptr;
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.dwFlags = extraRoot ? CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG : 0;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS result{};
  result.cbSize = sizeof result;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &result))
    return "the certificate could not be checked (" + DescribeSecurityStatus(static_cast<long>(GetLastError())) + ")";
  switch (static_cast<long>(result.dwError)) {
    case 0:
    case CERT_E_CN_NO_MATCH: return std::string();
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
    case TRUST_E_CERT_SIGNATURE: return kNotTrusted;
    case CERT_E_EXPIRED: return TimeRefusal(chain);
    case CERT_E_REVOKED: return "the certificate has been revoked";
    case CERT_E_WRONG_USAGE: return "the certificate is not meant for a server";
    default: return "the certificate was refused (" + DescribeSecurityStatus(static_cast<long>(result.dwError)) + ")";
  }
}

// The store the chain is built from beside the system's: what the server
// sent, and the CA file's roots when there are any.
StoreHolder ChainStores(PCCERT_CONTEXT certificate, const ExtraRoots& extraRoots) {
  if (extraRoots.Store() == nullptr) return StoreHolder(CertDuplicateStore(certificate->hCertStore));
  StoreHolder collection(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  if (!collection) return collection;
  CertAddStoreToCollection(collection.get(), certificate->hCertStore, 0, 0);
  CertAddStoreToCollection(collection.get(), extraRoots.Store(), 0, 0);
  return collection;
}

}  // namespace

std::string Sha256Of(PCCERT_CONTEXT certificate) {
  BYTE digest[32];
  DWORD size = sizeof digest;
  if (!CryptHashCertificate2(BCRYPT_SHA256_ALGORITHM, 0, nullptr, certificate->pbCertEncoded, certificate->cbCertEncoded,
                             digest, &size))
    return std::string();
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string CertificateRefusal(PCCERT_CONTEXT certificate, const std::string& hostName, const ExtraRoots& extraRoots,
                               const std::string& pinnedSha256) {
  const bool pinned = !pinnedSha256.empty();
  if (pinned && Sha256Of(certificate) != pinnedSha256) return "the certificate's SHA-256 fingerprint is not the pinned one";
  LPSTR serverAuth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = serverAuth;
  StoreHolder stores = ChainStores(certificate, extraRoots);
  if (!stores) return "the certificate chain could not be built (no certificate store)";
  PCCERT_CHAIN_CONTEXT built = nullptr;
  if (!CertGetCertificateChain(nullptr, certificate, nullptr, stores.get(), &para, 0, nullptr, &built))
    return "the certificate chain could not be built (" + DescribeSecurityStatus(static_cast<long>(GetLastError())) + ")";
  ChainHolder chain(built);
  const DWORD status = ChainStatus(chain.get(), extraRoots, pinned);
  std::string refusal = ChainRefusal(chain.get(), status);
  if (refusal.empty()) {
    const bool unknownRootAllowed =
        pinned || (chain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_UNTRUSTED_ROOT) != 0;
    refusal = PolicyRefusal(chain.get(), unknownRootAllowed);
  }
  if (refusal.empty()) {
    const CertificateNameList names = CertificateNamesOf(certificate);
    if (!CertificateIsFor(hostName, names)) refusal = NameMismatchText(hostName, names);
  }
  return refusal;
}

}  // namespace smtpqel::platform
