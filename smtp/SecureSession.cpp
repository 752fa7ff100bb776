// TLS for the session (RFC 3207 STARTTLS, RFC 8314 implicit TLS): which
// protection a session uses, and the handshake, driven through the same
// waits, countdown and cancel as every other step.
#include <string>

#include "mailbase/ServerAddress.h"
#include "platform/SecureChannel.h"
#include "smtp/SessionLogLines.h"
#include "smtp/Smtp.h"

namespace smtpqel {

namespace {

constexpr const char* kHandshakeFailed = "TLS handshake failed: ";

// A socket failure in the middle of the handshake, in the words of the handshake.
[[noreturn]] void RaiseHandshakeSocketError(int code) {
  if (code == platform::kWsaEconnreset || code == platform::kWsaEconnaborted || code == platform::kWsaEshutdown ||
      code == 0) {
    throw ETlsError(std::string(kHandshakeFailed) + "the server closed the connection");
  }
  throw ETlsError(kHandshakeFailed + WinsockErrorText(static_cast<std::uint16_t>(code)) + " " + std::to_string(code));
}

}  // namespace

bool TSMTP::LoginRequested() const { return !UserName_.empty() || !AccessToken_.Empty(); }

TSecurity TSMTP::EffectiveSecurity() const {
  if (Security_ != tsAuto) return Security_;
  if (FPort == kImplicitTlsPort) return tsImplicitTLS;
  if (LoginRequested()) return tsStartTLS;
  return tsNone;
}

bool TSMTP::NeedsExtensions() const {
  return EffectiveSecurity() != tsNone || LoginRequested() || KeepConnection_ || Pipelining_;
}

void TSMTP::StartTls() {
  platform::TlsSettings settings;
  settings.hostName = SplitServer(Server_).host;
  settings.verifyCertificate = VerifyCertificate_;
  settings.caFile = CAFile_;
  try {
    FChannel = platform::SecureChannel::Create(settings);
  } catch (const Exception& failure) {
    throw ETlsError("TLS set-up failed: " + failure.Message());
  }
  FChannel->Start();

  char buffer[kReceiveBytes];
  for (;;) {
    if (FChannel->HasOutgoing()) {
      FChannel->TakeOutgoing(FOutput);
      try {
        WriteRaw();
      } catch (const ETlsError&) {
        throw;
      } catch (const ESocketError& failure) {
        // A server that closed after its 220 resets the write of our next flight.
        RaiseHandshakeSocketError(failure.Code());
      }
    }
    const platform::TlsState state = FChannel->State();
    if (state == platform::TlsState::Open) break;
    if (state == platform::TlsState::Failed) throw ETlsError(kHandshakeFailed + FChannel->FailureText());
    if (state == platform::TlsState::Closed) throw ETlsError(std::string(kHandshakeFailed) + "the server closed the connection");

    WaitForReadable();
    if (FCanceled) throw ECanceledError();
    if (FTimedOut) throw ETimedOutError();
    if (FAsyncError) RaiseHandshakeSocketError(FAsyncErrorCode);
    FReadReady = false;
    // Everything the socket holds now, so one notification serves a whole flight.
    while (FChannel->State() == platform::TlsState::Handshaking) {
      const int received = platform::Recv(FSocket, buffer, static_cast<int>(sizeof buffer));
      if (received == platform::kSocketError) {
        const int error = platform::WSAGetLastError();
        if (error == platform::kWsaEwouldblock) break;
        RaiseHandshakeSocketError(error);
      }
      if (received == 0) throw ETlsError(std::string(kHandshakeFailed) + "the server closed the connection");
      FChannel->Receive(std::string_view(buffer, static_cast<std::size_t>(received)));
    }
  }
  // Records that came with the end of the handshake (an implicit-TLS
  // greeting) are the start of the next reply.
  FChannel->TakePlaintext(FInput);
  LogTlsFacts();
}

void TSMTP::LogTlsFacts() {
  const platform::TlsFacts facts = FChannel->Facts();
  std::string line = std::string(kTlsFactsPrefix) + facts.protocol;
  if (!facts.cipher.empty()) line += ", " + facts.cipher;
  line += ", subject " + facts.subject + ", issuer " + facts.issuer + ", ";
  line += facts.verified ? "verified" : "not verified (certificate checks are off)";
  FLog.Add(line);
}

}  // namespace smtpqel
