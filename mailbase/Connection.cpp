// The connection's bytes: every byte out and in passes here, through the
// secure channel once TLS runs, and every wait follows the transport base's
// pattern: start the countdown, process the pending messages, test the flags,
// and when none is set and the socket has nothing to give (or take), block
// until the next notification or timer tick. The flags are then tested in the
// order each wait fixes, so a time-out and a cancel that arrive together
// decide the outcome the same way every time.
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "mailbase/MailBase.h"
#include "platform/OnExit.h"
#include "platform/SecureChannel.h"
#include "platform/Wipe.h"

namespace smtpqel {

namespace pf = platform;

namespace {

// Largest piece handed to one send call (the call takes an int count).
constexpr std::size_t kMaxSendPiece = 1 << 20;

constexpr const char* kHandshakeFailed = "TLS handshake failed: ";

// A socket failure in the middle of the handshake, in the words of the handshake.
[[noreturn]] void RaiseHandshakeSocketError(int code) {
  if (code == pf::kWsaEconnreset || code == pf::kWsaEconnaborted || code == pf::kWsaEshutdown || code == 0) {
    throw ETlsError(std::string(kHandshakeFailed) + "the server closed the connection");
  }
  throw ETlsError(kHandshakeFailed + WinsockErrorText(static_cast<std::uint16_t>(code)) + " " + std::to_string(code));
}

}  // namespace

bool TMailBase::TlsOpen() const noexcept { return FChannel && FChannel->State() == pf::TlsState::Open; }

pf::TlsFacts TMailBase::TlsFacts() const { return FChannel ? FChannel->Facts() : pf::TlsFacts{}; }

std::string TMailBase::TlsFailureText() const { return FChannel ? FChannel->FailureText() : std::string(); }

bool TMailBase::ConnectionUsable() {
  if (FSocket == pf::kInvalidSocket || !FConnected) return false;
  ProcessMessages();
  return !FClosed && !FAsyncError;
}

void TMailBase::WriteBytes(std::string& out) {
  if (FChannel) {
    // Gathered lines leave as records of up to 16 KiB, not one record a line.
    if (FChannel->State() == pf::TlsState::Closed) throw ESocketError(kConnectionClosed);
    std::string plaintext;
    plaintext.swap(out);
    // It may hold a login line: wiped, not just freed, whatever it holds.
    TOnExit wipe([&plaintext] { pf::WipeString(plaintext); });
    FChannel->Send(plaintext);
    FChannel->TakeOutgoing(out);
  }
  WriteRaw(out);
}

void TMailBase::WriteRaw(std::string& out) {
  TOnExit clear([&out] { out.clear(); });
  StartTimer();
  TOnExit stop([this] { StopTimer(); });
  const std::size_t size = out.size();
  std::size_t position = 0;
  // The first attempt goes without a pass: a send tells a broken connection
  // by itself, and a cancel or a late tick is the next wait's to see.
  for (bool first = true;; first = false) {
    if (!first) ProcessMessages();
    bool wouldBlock = false;
    if (position < size) {
      const int piece = static_cast<int>(std::min(size - position, kMaxSendPiece));
      const int sent = pf::Send(FSocket, out.data() + position, piece);
      if (sent == pf::kSocketError) {
        const int error = pf::WSAGetLastError();
        if (error != pf::kWsaEwouldblock) RaiseSocketError(error);
        // The socket announces room again with a write notification.
        FWriteReady = false;
        wouldBlock = true;
      } else {
        position += static_cast<std::size_t>(sent);
      }
    }
    // Every byte out ends the write whatever a pass would bring (a late tick
    // or a cancel belongs to the next wait): no pass, no system call.
    if (position >= size) break;
    ProcessMessages();
    if (FTimedOut || FCanceled) break;
    if (!wouldBlock) continue;
    WaitUntil([this] { return FWriteReady || FTimedOut || FCanceled || FClosed || FAsyncError; });
    if (!FWriteReady && !FTimedOut && !FCanceled) {
      if (FAsyncError) RaiseSocketError(FAsyncErrorCode);
      throw ESocketError(kConnectionClosed);
    }
  }
  if (position >= size) {
    StepFinished();
    // Every byte went out: a countdown that ran out meanwhile belongs to a
    // step that is over, and the next step starts its own.
    FTimedOut = false;
    return;
  }
  if (FTimedOut) throw ETimedOutError();
  if (FCanceled) throw ECanceledError();
}

void TMailBase::WaitForReadable() {
  StartTimer();
  TOnExit stop([this] { StopTimer(); });
  WaitUntil([this] { return FReadReady || FCanceled || FTimedOut || FAsyncError || FClosed; });
}

void TMailBase::DecryptReceived(std::string_view bytes, std::string& plaintext) {
  FChannel->Receive(bytes);
  if (FChannel->State() == pf::TlsState::Failed)
    throw ETlsError("TLS failed: " + FChannel->FailureText(), FChannel->FailureKind());
  FChannel->TakePlaintext(plaintext);
  if (plaintext.empty() && FChannel->State() == pf::TlsState::Closed) throw ESocketError(kConnectionClosed);
}

void TMailBase::ReceiveUntil(const std::function<bool(std::string_view text)>& take) {
  // A peer that ended TLS sends nothing more, even if the connection stays open.
  if (FChannel && FChannel->State() == pf::TlsState::Closed) throw ESocketError(kConnectionClosed);

  WaitForReadable();
  if (FCanceled) throw ECanceledError();
  if (FTimedOut) throw ETimedOutError();
  if (FAsyncError) RaiseSocketError(FAsyncErrorCode);
  // A close notification alone goes on to the receive: the server may have
  // said why it closed, and the receive tells the end of the connection.

  StartTimer();
  TOnExit stop([this] { StopTimer(); });
  FReadReady = false;
  char buffer[kReceiveBytes];
  std::string plaintext;
  bool done = false;
  for (;;) {
    ProcessMessages();
    bool wouldBlock = false;
    const int received = pf::Recv(FSocket, buffer, static_cast<int>(sizeof buffer));
    if (received == pf::kSocketError) {
      const int error = pf::WSAGetLastError();
      if (error != pf::kWsaEwouldblock) RaiseSocketError(error);
      FReadReady = false;
      wouldBlock = true;
    } else if (received == 0) {
      throw ESocketError(kConnectionClosed);
    } else {
      const std::string_view bytes(buffer, static_cast<std::size_t>(received));
      std::string_view text = bytes;
      if (FChannel) {
        plaintext.clear();
        DecryptReceived(bytes, plaintext);
        text = plaintext;
      }
      done = take(text);
      if (done) StepFinished();
    }
    // What the caller waited for wins over whatever a pass would bring, as after a write.
    if (done) break;
    ProcessMessages();
    if (FCanceled || FTimedOut) break;
    if (!wouldBlock) continue;
    WaitUntil([this] { return FReadReady || FCanceled || FTimedOut || FClosed || FAsyncError; });
    if (!FReadReady && !FCanceled && !FTimedOut && FAsyncError) RaiseSocketError(FAsyncErrorCode);
  }
  if (done) return;
  if (FTimedOut) throw ETimedOutError();
  if (FCanceled) throw ECanceledError();
}

void TMailBase::StartSecureChannel(const pf::TlsSettings& settings, std::string& afterHandshake) {
  try {
    FChannel = pf::SecureChannel::Create(settings);
  } catch (const Exception& failure) {
    throw ETlsError("TLS set-up failed: " + failure.Message());
  }
  FChannel->Start();

  char buffer[kReceiveBytes];
  std::string flight;
  for (;;) {
    if (FChannel->HasOutgoing()) {
      FChannel->TakeOutgoing(flight);
      try {
        WriteRaw(flight);
      } catch (const ETlsError&) {
        throw;
      } catch (const ESocketError& failure) {
        // A server that closed after its 220 resets the write of our next flight.
        RaiseHandshakeSocketError(failure.Code());
      }
    }
    const pf::TlsState state = FChannel->State();
    if (state == pf::TlsState::Open) break;
    if (state == pf::TlsState::Failed)
      throw ETlsError(kHandshakeFailed + FChannel->FailureText(), FChannel->FailureKind());
    if (state == pf::TlsState::Closed) throw ETlsError(std::string(kHandshakeFailed) + "the server closed the connection");

    WaitForReadable();
    if (FCanceled) throw ECanceledError();
    if (FTimedOut) throw ETimedOutError();
    if (FAsyncError) RaiseHandshakeSocketError(FAsyncErrorCode);
    FReadReady = false;
    // Everything the socket holds now, so one notification serves a whole flight.
    while (FChannel->State() == pf::TlsState::Handshaking) {
      const int received = pf::Recv(FSocket, buffer, static_cast<int>(sizeof buffer));
      if (received == pf::kSocketError) {
        const int error = pf::WSAGetLastError();
        if (error == pf::kWsaEwouldblock) break;
        RaiseHandshakeSocketError(error);
      }
      if (received == 0) throw ETlsError(std::string(kHandshakeFailed) + "the server closed the connection");
      FChannel->Receive(std::string_view(buffer, static_cast<std::size_t>(received)));
    }
  }
  // Records that came with the end of the handshake (an implicit-TLS
  // greeting) are the start of the next reply.
  FChannel->TakePlaintext(afterHandshake);
}

}  // namespace smtpqel
