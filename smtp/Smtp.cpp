// The component's spine: construction, properties, events and phases, the
// cancel request and the session driver. The dialogue, the header block and
// the attachments live in files of their own.
#include "smtp/Smtp.h"

#include <array>
#include <utility>

#include "encoders/Base64.h"
#include "encoders/QuotedPrintable.h"
#include "encoders/UUCode.h"
#include "platform/SecureChannel.h"
#include "smtp/EnvelopeAddress.h"
#include "mailbase/ServerAddress.h"
#include "smtp/SessionLogLines.h"

namespace smtpqel {

namespace {

// Passes of message processing per phase change when nobody handles
// OnStatusChange: they let notifications and timer ticks through.
constexpr int kPumpPasses = 50;

}  // namespace

TSMTP::TSMTP() {
  FBoundary = MakeBoundary();
  SetServiceName("smtp");
  SetDefaultPort(25);
}

TSMTP::~TSMTP() { Disconnect(); }

void TSMTP::SetStatus(TPhase phase) {
  FStatus = PhaseCode(phase);
  if (phase != TPhase::Canceled) FLastWorkingPhase = phase;
  DoStatusChange();
}

void TSMTP::DoStatusChange() {
  if (OnStatusChange) {
    OnStatusChange(*this);
  } else {
    PumpMessages();
  }
}

void TSMTP::PumpMessages() {
  for (int i = 0; i < kPumpPasses; ++i) ProcessMessages();
}

void TSMTP::DoProgress() {
  if (OnProgress) OnProgress(*this);
}

void TSMTP::ResetFlags() {
  TMailBase::ResetFlags();
  FEncodedParts.clear();
  FOutput.clear();
  FInput.clear();
  FReply.Reset();
  FAttachmentFailure.clear();
  FExtensions.Clear();
}

void TSMTP::Prepare() {
  SetStatus(TPhase::Preparing);
  ResetFlags();
  // RFC 8314: implicit TLS has a port of its own; without one named, 465.
  SetFixedPort(Security_ == tsImplicitTLS ? kImplicitTlsPort : 0);
  ObtainSourcedToken();
  TMailBase::Prepare();
}

void TSMTP::Cancel() {
  if (Phase() == TPhase::Encoding) {
    if (FBase64Encoder != nullptr) {
      FBase64Encoder->Canceled = true;
    } else if (FQPEncoder != nullptr) {
      FQPEncoder->Canceled = true;
    } else if (FUUEncoder != nullptr) {
      FUUEncoder->Canceled = true;
    }
  }
  TMailBase::Cancel();
  FProgress = 0;
  DoProgress();
  SetStatus(TPhase::Canceled);
}

void TSMTP::CheckHeaderValues() const {
  // A line break would start a new header or a new command; a NUL cuts the
  // text short in many servers. Display names live inside From and the lists.
  const TMessage& m = FMessage;
  const std::array<std::pair<const char*, const std::string*>, 6> values{{{"From", &m.From()},
                                                                          {"Recipient", &m.Recipient()},
                                                                          {"CC", &m.CC()},
                                                                          {"BCC", &m.BCC()},
                                                                          {"Subject", &m.Subject()},
                                                                          {"ReplyTo", &m.ReplyTo()}}};
  static constexpr std::string_view kForbidden("\r\n\0", 3);
  for (const auto& [name, value] : values) {
    if (value->find_first_of(kForbidden) != std::string::npos) {
      throw EMailError(std::string(name) + " holds a line break or a NUL character; nothing was sent");
    }
  }
  CheckEnvelopeAddresses(m.From(), {m.Recipient(), m.CC(), m.BCC(), m.ReplyTo()});
}

std::string TSMTP::SessionKey() const {
  return Server() + '\n' + std::to_string(DefaultPort()) + '\n' + std::to_string(Security_) + '\n' + UserName_;
}

void TSMTP::SetKeepConnection(bool value) noexcept {
  KeepConnection_ = value;
  if (!value) Disconnect();
}

void TSMTP::Disconnect() noexcept {
  if (FState != TSessionState::Kept) return;
  FState = TSessionState::Closed;
  ClearRequests();
  try {
    if (ConnectionUsable()) SayQuit();
  } catch (...) {
    // A handler's failure while the connection closes has nobody to reach.
  }
  CloseSocket();
  FinishSessionLog();
}

void TSMTP::Send() {
  // A connection kept for another server, security or user is not this
  // message's: it ends (and its QUIT goes into the log of its own session)
  // before anything else happens.
  if (FState == TSessionState::Kept && FKeptSessionKey != SessionKey()) Disconnect();
  StartSessionLog();
  FLastFailure.reset();
  FEarlierServerFailures.clear();
  FServerLogStart = 0;
  FLastWorkingPhase = TPhase::Idle;
  FQuitSent = false;
  struct TSocketCloser {
    TSMTP& smtp;
    ~TSocketCloser() {
      if (smtp.FState != TSessionState::Kept) {
        smtp.FState = TSessionState::Closed;
        smtp.CloseSocket();
      }
      smtp.FinishSessionLog();
    }
  } closer{*this};
  try {
    FFailedAttachments.Clear();
    FRefusedRecipients.Clear();
    CheckHeaderValues();
    CheckDeliveryOptions(FDelivery);
    CheckIdentitySettings();
    // A body read while it was sent is gone; the caller sets the message anew.
    if (FPrepared && !FPrepared->BodyUnread())
      throw EMailError("the prepared message's body was read by an earlier send and cannot be read again; nothing was sent");
    CheckRichBody();
    if (RequireAttachments_) CheckAttachmentsReadable();
    const bool resumed = FState == TSessionState::Kept && ResumeKeptSession();
    try {
      if (!resumed) OpenSession();
      Transmit();
    } catch (const TSessionLost&) {
      // The server closed the kept connection before it took any part of
      // this message: once, the message goes over a new one. That is always
      // before DATA was accepted, so a body read as it is sent was not
      // touched yet and needs no second reading.
      CloseSocket();
      StartSessionLog();
      FFailedAttachments.Clear();
      OpenSession();
      Transmit();
    }
    if (KeepConnection_ && !FInput.empty()) {
      // Bytes nobody asked for after the last reply: the next command's reply
      // could not be told from them, so the connection is not kept. The
      // message went; the connection just ends without QUIT.
      FState = TSessionState::Closed;
      SetStatus(TPhase::Idle);
      FProgress = 0;
      DoProgress();
    } else if (KeepConnection_) {
      FState = TSessionState::Kept;
      FKeptSessionKey = SessionKey();
      SetStatus(TPhase::Idle);
      FProgress = 0;
      DoProgress();
    } else {
      Quit();
    }
  } catch (const Exception& failure) {
    RecordFailure(failure);
    QuitAfterFailure();
    // The whole message: one taken from a server's reply may hold a NUL,
    // where what() would cut it short.
    AddLogLine(TLogKind::Failure, std::string(kFailurePrefix) + failure.Message());
    throw;
  } catch (const std::exception& failure) {
    RecordFailure(failure);
    QuitAfterFailure();
    AddLogLine(TLogKind::Failure, std::string(kFailurePrefix) + failure.what());
    throw;
  }
}

std::uint16_t TSMTP::SessionPort() const {
  if (const std::uint16_t given = SplitServer(CurrentServer()).port; given != 0) return given;
  if (Security_ == tsImplicitTLS) return kImplicitTlsPort;
  return Port() != 0 ? Port() : DefaultPort();
}

void TSMTP::RecordFailure(const std::exception& error) {
  TFailureContext context;
  const std::vector<TLogKind>& kinds = LogKinds();
  // Only the current server's lines tell the step: an earlier server's last command is not this one's.
  for (std::size_t i = FServerLogStart; i < Log().Count() && i < kinds.size(); ++i)
    context.log.push_back({kinds[i], std::string(Log()[i])});
  context.phase = FLastWorkingPhase;
  context.started = FLastWorkingPhase != TPhase::Idle;
  // A connection counts as up once its greeting is awaited; the handshake of
  // TLS from the first byte still belongs to connecting.
  context.connected = SocketConnected() && FLastWorkingPhase != TPhase::Preparing;
  context.host = SplitServer(CurrentServer()).host;
  context.port = SessionPort();
  context.waitSeconds = TimeOut();
  context.security = Security_;
  context.tlsFromFirstByte = EffectiveSecurity() == tsImplicitTLS;
  FLastFailure = ClassifyFailure(error, context);
  FLastFailure->earlierServers = FEarlierServerFailures;
}

void TSMTP::Transmit() {
  if (!FPrepared) {
    EncodeBody(FExtensions.Has("8BITMIME"));
    PrepareAttachments();
  }
  MeasureMessage();
  SendEnvelope();
  if (!FChunk.empty()) {
    FinishChunkedMessage();
  } else if (FPrepared) {
    SendPreparedMessage();
  } else {
    SendHeaders();
    SendData();
  }
}

}  // namespace smtpqel
