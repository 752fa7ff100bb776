// SCH_CREDENTIALS (Windows 10 1809 and later) says which protocols to turn
// off and leaves TLS 1.3 on where the system has it; older systems refuse it
// and take SCHANNEL_CRED, which names the protocols to turn on (TLS 1.2: no
// system without SCH_CREDENTIALS has 1.3). Wine takes SCH_CREDENTIALS but
// ignores its protocol list, so the channel checks the negotiated version
// itself after the handshake.
#include "platform/win32/SchannelCredentials.h"

#include "platform/Exception.h"
#include "platform/win32/SecurityStatusNames.h"

namespace smtpqel::platform {

namespace {

constexpr DWORD kCredentialFlags = SCH_CRED_NO_DEFAULT_CREDS | SCH_CRED_MANUAL_CRED_VALIDATION;
constexpr DWORD kBelowTls12 =
    SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;

SECURITY_STATUS Acquire(void* authData, CredHandle* handle) {
  TimeStamp expiry{};
  return AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr,
                                   authData, nullptr, nullptr, handle, &expiry);
}

}  // namespace

SchannelCredentials::SchannelCredentials(PCCERT_CONTEXT clientCertificate) {
  const DWORD certificates = clientCertificate != nullptr ? 1 : 0;
  TLS_PARAMETERS parameters{};
  parameters.grbitDisabledProtocols = kBelowTls12;
  SCH_CREDENTIALS modern{};
  modern.dwVersion = SCH_CREDENTIALS_VERSION;
  modern.dwFlags = kCredentialFlags;
  modern.cCreds = certificates;
  modern.paCred = &clientCertificate;
  modern.cTlsParameters = 1;
  modern.pTlsParameters = &parameters;
  if (Acquire(&modern, &handle_) == SEC_E_OK) return;

  SCHANNEL_CRED older{};
  older.dwVersion = SCHANNEL_CRED_VERSION;
  older.dwFlags = kCredentialFlags;
  older.cCreds = certificates;
  older.paCred = &clientCertificate;
  older.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
  const SECURITY_STATUS status = Acquire(&older, &handle_);
  if (status != SEC_E_OK)
    throw Exception("Schannel cannot be set up (" + DescribeSecurityStatus(status) + ")");
}

SchannelCredentials::~SchannelCredentials() { FreeCredentialsHandle(&handle_); }

}  // namespace smtpqel::platform
