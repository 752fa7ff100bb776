// TLS for the session (RFC 3207 STARTTLS, RFC 8314 implicit TLS): which
// protection a session uses, and the handshake, driven through the same
// waits, countdown and cancel as every other step.
#include <string>

#include "mailbase/MailErrors.h"
#include "mailbase/ServerAddress.h"
#include "platform/SecureChannel.h"
#include "smtp/CertificateFingerprint.h"
#include "smtp/HeloName.h"
#include "smtp/SessionLogLines.h"
#include "smtp/Smtp.h"

namespace smtpqel {

bool TSMTP::LoginRequested() const { return !UserName_.empty() || !AccessToken_.Empty(); }

TSecurity TSMTP::EffectiveSecurity() const {
  if (Security_ != tsAuto) return Security_;
  if (Port() == kImplicitTlsPort) return tsImplicitTLS;
  // A pinned certificate, like a login or a client certificate, asks for TLS: it is never met in plain text.
  if (LoginRequested() || FDelivery.requireTls || !CertificateFingerprint_.empty() || !ClientCertificate_.empty())
    return tsStartTLS;
  return tsNone;
}

bool TSMTP::NeedsExtensions() const {
  return EffectiveSecurity() != tsNone || LoginRequested() || KeepConnection_ || Pipelining_ || FDelivery.Any() ||
         HasInternationalAddress();
}

void TSMTP::CheckRequireTls() const {
  if (!FDelivery.requireTls) return;
  if (!TlsOpen())
    throw EUnmetRequirementError("RequireTLS is set but the session does not use TLS; nothing was sent");
  if (!VerifyCertificate_)
    throw EUnmetRequirementError("RequireTLS is set but the certificate checks are off; nothing was sent");
  if (!FExtensions.Has("REQUIRETLS"))
    throw EUnmetRequirementError("RequireTLS is set but the server does not offer REQUIRETLS; nothing was sent");
}

void TSMTP::CheckIdentitySettings() const {
  if (!HeloName_.empty()) {
    if (const std::string problem = HeloNameProblem(HeloName_); !problem.empty())
      throw EMailError("HeloName: " + problem + "; nothing was sent");
  }
  if (!CertificateFingerprint_.empty() && !ParseCertificateFingerprint(CertificateFingerprint_))
    throw EMailError(std::string("CertificateFingerprint is not ") + kFingerprintForm + "; nothing was sent");
}

void TSMTP::StartTls() {
  platform::TlsSettings settings;
  settings.hostName = SplitServer(CurrentServer()).host;
  settings.verifyCertificate = VerifyCertificate_;
  settings.caFile = CAFile_;
  // Checked before the session began.
  if (!CertificateFingerprint_.empty()) settings.pinnedSha256 = ParseCertificateFingerprint(CertificateFingerprint_).value_or("");
  settings.clientCertificate = ClientCertificate_;
  StartSecureChannel(settings, FInput);
  LogTlsFacts();
}

void TSMTP::LogTlsFacts() {
  const platform::TlsFacts facts = TlsFacts();
  std::string line = std::string(kTlsFactsPrefix) + facts.protocol;
  if (!facts.cipher.empty()) line += ", " + facts.cipher;
  line += ", subject " + facts.subject + ", issuer " + facts.issuer + ", ";
  line += !facts.verified ? "not verified (certificate checks are off)" : facts.pinned ? "verified (pinned fingerprint)" : "verified";
  AddLogLine(TLogKind::Tls, line);
}

}  // namespace smtpqel
