// The check of the server's certificate, done by hand because Schannel's own
// (SCH_CRED_AUTO_CRED_VALIDATION) is weaker on some systems: Wine's accepts a
// self-signed server. Two checks, both needed: the chain's own trust status
// (Wine's SSL policy check passed a leaf whose chain was only partial) and
// the SSL policy with the server name (the name match, RFC 6125). Revocation
// is not asked for, as on the OpenSSL side: mail servers' CRL and OCSP
// addresses are often out of reach, and a failed fetch would refuse them all.
#include <memory>

#include "platform/win32/SecurityStatusNames.h"
#include "platform/win32/ServerCertificate.h"
#include "platform/win32/Utf8Text.h"

namespace smtpqel::platform {

namespace {

constexpr DWORD kUntrustedChain = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
                                  CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_CYCLIC;

struct ChainFree {
  void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using ChainHolder = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;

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

std::string NameRefusal(PCCERT_CONTEXT certificate, const std::string& hostName) {
  std::string names;
  for (const std::string& name : CertificateNames(certificate)) names += (names.empty() ? "" : ", ") + name;
  if (names.empty()) names = "no name";
  return "the certificate is for " + names + ", not " + hostName;
}

std::string ChainRefusal(PCCERT_CHAIN_CONTEXT chain) {
  const DWORD status = chain->TrustStatus.dwErrorStatus;
  if (status == CERT_TRUST_NO_ERROR) return std::string();
  if (status & kUntrustedChain) return kNotTrusted;
  if (status & CERT_TRUST_IS_NOT_TIME_VALID) return TimeRefusal(chain);
  if (status & CERT_TRUST_IS_REVOKED) return "the certificate has been revoked";
  if (status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return "the certificate is not meant for a server";
  return std::string(kNotTrusted) + " (chain status " + DescribeSecurityStatus(static_cast<long>(status)) + ")";
}

std::string PolicyRefusal(PCCERT_CHAIN_CONTEXT chain, PCCERT_CONTEXT certificate, const std::string& hostName) {
  std::wstring wideName = Utf8ToWide(hostName);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = wideName.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS result{};
  result.cbSize = sizeof result;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &result))
    return "the certificate could not be checked (" + DescribeSecurityStatus(static_cast<long>(GetLastError())) + ")";
  switch (static_cast<long>(result.dwError)) {
    case 0: return std::string();
    case CERT_E_CN_NO_MATCH: return NameRefusal(certificate, hostName);
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
    case TRUST_E_CERT_SIGNATURE: return kNotTrusted;
    case CERT_E_EXPIRED: return TimeRefusal(chain);
    case CERT_E_REVOKED: return "the certificate has been revoked";
    case CERT_E_WRONG_USAGE: return "the certificate is not meant for a server";
    default: return "the certificate was refused (" + DescribeSecurityStatus(static_cast<long>(result.dwError)) + ")";
  }
}

}  // namespace

std::string CertificateRefusal(PCCERT_CONTEXT certificate, const std::string& hostName) {
  LPSTR serverAuth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = serverAuth;
  PCCERT_CHAIN_CONTEXT built = nullptr;
  if (!CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &para, 0, nullptr, &built))
    return "the certificate chain could not be built (" + DescribeSecurityStatus(static_cast<long>(GetLastError())) + ")";
  ChainHolder chain(built);
  std::string refusal = ChainRefusal(chain.get());
  if (refusal.empty()) refusal = PolicyRefusal(chain.get(), certificate, hostName);
  return refusal;
}

}  // namespace smtpqel::platform
