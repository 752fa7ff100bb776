// The SMTP dialogue (RFC 5321): one line out, one reply in, in lock step, and
// the four session steps built from them: Handshake, SendEnvelope, SendData
// and Quit.
//
// Every wait follows the transport base's pattern: start the countdown, process
// the pending messages, test the flags, and when none is set and the socket
// has nothing to give (or take), block until the next notification or timer
// tick. The flags are then tested in the order each wait fixes, so a time-out
// and a cancel that arrive together decide the outcome the same way every time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mailbase/AddressRoutines.h"
#include "message/InternationalAddress.h"
#include "platform/DomainNames.h"
#include "message/RecipientList.h"
#include "smtp/DataLines.h"
#include "smtp/ReplyError.h"
#include "smtp/ReplyJudge.h"
#include "smtp/SessionLogLines.h"
#include "smtp/Smtp.h"

namespace smtpqel {

void TSMTP::SendLine(std::string_view text) {
  QueueLine(text);
  WriteOut();
}

void TSMTP::QueueLine(std::string_view text) {
  if (!FLogQuiet && Phase() != TPhase::Body && Phase() != TPhase::Attachments)
    AddLogLine(Phase() == TPhase::Headers ? TLogKind::MessageLine : TLogKind::Command, text);
  FOutput.append(text);
  FOutput.append("\r\n", 2);
}

void TSMTP::SendDataItem(std::string_view item) {
  AppendDataLines(item, FOutput);
  FlushDataIfFull();
}

void TSMTP::SendEncodedLine(std::string_view line) {
  AppendEncodedLine(line, FOutput);
  FlushDataIfFull();
}

void TSMTP::FlushDataIfFull() {
  if (FOutput.size() >= kDataWriteBytes) {
    WriteOut();
  } else if (TimedOut()) {
    // Gathered lines do not wait, but a request that arrived through an event
    // handler still ends the session at the next line, as a wait would.
    throw ETimedOutError();
  } else if (CancelRequested()) {
    throw ECanceledError();
  }
}

void TSMTP::WriteOut() { WriteBytes(FOutput); }

void TSMTP::RaiseRefusal(const std::string& step) const {
  throw EReplyError(step, FReply.Lines(), FReply.Code());
}

void TSMTP::TakeReply() {
  using TState = TReplyReader::TState;
  if (FReply.State() == TState::TooLong) {
    throw EMailError("Reply too long: more than " + std::to_string(TReplyReader::kMaxReplyBytes) + " bytes");
  }
  // Before anything reads the reply: a server that repeats a secret of the
  // login shows "<hidden>" in the log, the errors and the refused recipients.
  FReply.Mask(FSecretMask);
  // Accepted, rejected and malformed replies are all logged, so the log of a
  // failed session shows what the server said.
  if (!FLogQuiet) {
    for (const std::string& line : FReply.Lines()) AddLogLine(TLogKind::Reply, line);
  }
  if (FReply.State() == TState::Malformed) throw EMailError(FReply.DecidingLine());
  if (FReply.State() == TState::MixedCodes) {
    std::string lines;
    for (const std::string& line : FReply.Lines()) lines += (lines.empty() ? "" : " / ") + line;
    throw EMailError("reply lines with different codes: " + lines);
  }
  // A reply that arrived whole wins over a countdown that ran out while it
  // was being taken: the step is done, the next one starts its own countdown.
  ClearTimedOut();
}

void TSMTP::ReadReplyFor(TCommand command, const std::string& step) {
  ReceiveReply();
  if (!Accepts(command, FReply.Code())) RaiseRefusal(step);
}

void TSMTP::ReceiveReply() {
  FReply.Reset();
  if (!FInput.empty()) {
    // The previous read brought bytes past its reply: they start this one.
    const std::size_t used = FReply.Feed(FInput);
    FInput.erase(0, used);
    if (FReply.Finished()) {
      StepFinished();
      TakeReply();
      return;
    }
  }
  ReceiveUntil([this](std::string_view text) {
    const std::size_t used = FReply.Feed(text);
    FInput.assign(text.substr(used));
    return FReply.Finished();
  });
  TakeReply();
}

std::string TSMTP::SenderDomain() const {
  std::string address, name;
  SplitAddress(FMessage.From(), address, name);
  const std::size_t at = address.find('@');
  if (at == std::string::npos) return std::string();
  const std::string domain = address.substr(at + 1);
  if (IsAsciiText(domain)) return domain;
  return platform::DomainToAscii(domain).value_or(domain);
}

std::string TSMTP::GreetingDomain() const {
  if (!HeloName_.empty()) return HeloName_;
  std::string domain = SenderDomain();
  if (!domain.empty()) return domain;
  // RFC 5321 4.1.4: the client's fully qualified name, else its address literal.
  const std::string host = platform::LocalHostName();
  if (host.find('.') != std::string::npos && host.find_first_of(" \t\r\n") == std::string::npos) return host;
  const std::optional<platform::NetAddress> local = LocalEnd();
  return local ? local->Literal() : "[127.0.0.1]";
}

void TSMTP::Handshake() {
  FSecretMask.Clear();
  Connect();
  const TSecurity security = EffectiveSecurity();
  if (security == tsImplicitTLS) StartTls();
  SetStatus(TPhase::Connected);
  ReadReplyFor(TCommand::Greeting, kGreetingStep);
  FExtensions.Clear();
  if (!NeedsExtensions()) {
    // A name set for the greeting is given even where the classic HELO gives none.
    const std::string helo = UseDomainAddress_ || !HeloName_.empty() ? "HELO " + GreetingDomain() : std::string("HELO");
    SendLine(helo);
    ReadReplyFor(TCommand::Helo, helo);
    return;
  }
  const std::string domain = GreetingDomain();
  if (!SendEhlo(domain)) {
    // RFC 5321 3.2: a server that does not know EHLO still knows HELO; only a
    // session that needs an extension cannot go on without it.
    if (security == tsStartTLS) throw ETlsError("the server does not support EHLO, so STARTTLS is not possible");
    if (LoginRequested()) throw EMailError("the server does not support EHLO, so a login is not possible");
    SendLine("HELO " + domain);
    ReadReplyFor(TCommand::Helo, "HELO " + domain);
    return;
  }
  if (security == tsStartTLS) {
    if (!FExtensions.Has("STARTTLS")) throw ETlsError("the server does not offer STARTTLS");
    SendLine("STARTTLS");
    ReceiveReply();
    if (!Accepts(TCommand::StartTls, FReply.Code())) throw ETlsError("STARTTLS refused: " + OneLine(FReply.Lines()));
    // Bytes after the 220 and before the handshake would be read as if they
    // had come encrypted: plaintext smuggled into the protected session.
    if (!FInput.empty()) throw ETlsError("the server sent data before TLS started");
    StartTls();
    // RFC 3207 4.2: everything learnt before TLS is forgotten and asked again.
    if (!SendEhlo(domain)) throw EMailError("EHLO refused after STARTTLS: " + OneLine(FReply.Lines()));
  }
  if (LoginRequested()) {
    Login();
  } else if (!ClientCertificate_.empty() && TlsOpen() && FExtensions.OffersLogin("EXTERNAL")) {
    LoginByCertificate();
  }
}

bool TSMTP::SendEhlo(const std::string& domain) {
  FExtensions.Clear();
  SendLine("EHLO " + domain);
  ReceiveReply();
  if (Accepts(TCommand::Ehlo, FReply.Code())) {
    FExtensions.Parse(FReply.Lines());
    return true;
  }
  // 500, 502, 504, 550: the verb is not known or not allowed; a fallback to
  // HELO is for the caller to decide. Any other reply ends the session.
  if (FReply.Code() / 100 == 5) return false;
  RaiseRefusal("EHLO " + domain);
}

void TSMTP::SendEnvelope() {
  SetStatus(TPhase::Envelope);
  FRefusedRecipients.Clear();
  FAcceptedRecipients = 0;
  CheckRequireTls();
  ChooseAddressForm();
  if (FDelivery.AsksForDsn() && !FExtensions.Has("DSN"))
    AddLogLine(TLogKind::Note, std::string(kNotePrefix) +
                                   "the server does not offer DSN; the message goes without delivery status requests");
  std::string mailParameters = MailFromParameters(FDelivery, FExtensions);
  if (FMessageSize && FExtensions.Has("SIZE")) mailParameters += " SIZE=" + std::to_string(*FMessageSize);
  const std::string rcptParameters = RcptToParameters(FDelivery, FExtensions);
  std::string address, name;
  SplitAddress(FMessage.From(), address, name);
  std::vector<std::string> commands;
  std::vector<std::string> recipients;
  if (FState == TSessionState::ResumingWithRset) {
    FState = TSessionState::Resuming;
    commands.push_back("RSET");
  }
  if (!address.empty())
    commands.push_back("MAIL FROM:<" + WireAddress(address) + ">" + MessageFormParameters() + mailParameters);
  for (const std::string* list : {&FMessage.Recipient(), &FMessage.CC(), &FMessage.BCC()}) {
    for (const std::string& entry : RecipientEntries(*list)) {
      SplitAddress(entry, address, name);
      commands.push_back("RCPT TO:<" + WireAddress(address) + ">" + rcptParameters);
      recipients.push_back(address);
    }
  }
  // A chunk pipelined with the envelope is the message whatever the replies
  // before it: only where a refused recipient cannot turn it into a partial
  // delivery the caller did not allow. Otherwise DATA, whose "." waits.
  const bool pipelined = Pipelining_ && FExtensions.Has("PIPELINING");
  if (pipelined && !AllowRefusedRecipients_ && recipients.size() > 1) FChunk.clear();
  const std::string chunkCommand = ChunkCommand();
  commands.push_back(chunkCommand.empty() ? std::string("DATA") : chunkCommand);
  SendEnvelopeCommands(commands, recipients, FChunk);
}

namespace {

// Which command an envelope line is, for the judgement of its reply.
TCommand EnvelopeCommand(const std::string& line) {
  if (line == "RSET") return TCommand::Rset;
  if (line == "DATA") return TCommand::Data;
  if (line.rfind("BDAT", 0) == 0) return TCommand::MessageEnd;
  if (line.rfind("MAIL", 0) == 0) return TCommand::Mail;
  return TCommand::Rcpt;
}

}  // namespace

void TSMTP::SendEnvelopeCommands(const std::vector<std::string>& commands, const std::vector<std::string>& recipients,
                                 std::string_view chunk) {
  // RFC 2920: only an EHLO session whose server offered it may pipeline.
  const bool pipelined = Pipelining_ && FExtensions.Has("PIPELINING");
  const std::size_t firstRecipient = commands.size() - recipients.size() - 1;
  const std::size_t dataIndex = commands.size() - 1;
  std::optional<EReplyError> firstFailure;  // the reply that ends the session, once known
  std::optional<EReplyError> firstRefusal;  // the first refused recipient's reply
  const auto fail = [&](const EReplyError& failure) {
    if (!firstFailure) firstFailure = failure;
    // Lock step ends at once; a pipelined write's other replies are read first.
    if (!pipelined) throw *firstFailure;
  };
  for (std::size_t start = 0; start < commands.size();) {
    const std::size_t end = pipelined ? std::min(commands.size(), start + kPipelinedCommands) : start + 1;
    // Lock step sends no DATA once every recipient was refused.
    if (start == dataIndex && !recipients.empty() && FAcceptedRecipients == 0) throw *firstRefusal;
    try {
      if (pipelined) {
        for (std::size_t i = start; i < end; ++i) FOutput.append(commands[i]).append("\r\n", 2);
      } else {
        QueueLine(commands[start]);
      }
      if (end == commands.size()) {
        FOutput.append(chunk);
        if (!chunk.empty() && pipelined && QuitJoinsMessageEnd()) {
          FOutput.append("QUIT\r\n");
          FQuitSent = true;
        }
      }
      WriteOut();
    } catch (const ESocketError&) {
      if (IsResuming(FState)) throw TSessionLost();
      throw;
    }
    for (std::size_t i = start; i < end; ++i) {
      // The log pairs each pipelined command with its reply, as lock step does.
      if (pipelined) AddLogLine(TLogKind::Command, commands[i]);
      try {
        ReceiveReply();
      } catch (const ESocketError&) {
        if (IsResuming(FState)) throw TSessionLost();
        throw;
      }
      // The refusal is made only for a reply that is one.
      const auto refusal = [&] { return EReplyError(commands[i], FReply.Lines(), FReply.Code()); };
      const bool accepted = Accepts(EnvelopeCommand(commands[i]), FReply.Code());
      // 421: the server is closing the kept connection, which has taken no
      // part of this message yet, so it is opened again.
      const bool closing = !accepted && IsResuming(FState) && FReply.Code() == 421;
      if (i == 0 && commands[0] == "RSET") {
        if (closing) throw TSessionLost();
        if (!accepted) fail(refusal());
        continue;
      }
      if (IsResuming(FState)) {
        if (closing) throw TSessionLost();
        FState = TSessionState::Open;
      }
      if (i >= firstRecipient && i < dataIndex) {
        if (accepted) {
          ++FAcceptedRecipients;
        } else if (AllowRefusedRecipients_ && !firstFailure) {
          // After a refused RSET or MAIL FROM a recipient's reply only says
          // that there is no transaction: it is not this recipient's refusal.
          FRefusedRecipients.Add(recipients[i - firstRecipient] + ": " + OneLine(FReply.Lines()));
          if (!firstRefusal) firstRefusal = refusal();
        } else {
          fail(refusal());
        }
      } else if (i == dataIndex && !recipients.empty() && FAcceptedRecipients == 0) {
        // Every recipient refused: their refusal says why, not DATA's 554.
        // An invitation all the same is left without the final ".", which
        // delivers nothing.
        if (accepted && chunk.empty()) FState = TSessionState::InMessageData;
        fail(*firstRefusal);
      } else if (!accepted) {
        fail(refusal());
      } else if (i == dataIndex && chunk.empty()) {
        FState = TSessionState::InMessageData;
      }
    }
    if (firstFailure) throw *firstFailure;
    start = end;
  }
}

void TSMTP::SendData() {
  SetStatus(TPhase::Body);
  // The blank line that ends the header block joins the gathered headers; a
  // small message then leaves in one write together with its final ".".
  QueueLine("");
  MessageWriter().WriteContent({.item = [this](std::string_view item) { SendDataItem(item); },
                                .line = [this](std::string_view line) { SendEncodedLine(line); }});
  SendMessageEnd();
  FState = TSessionState::Open;
  ReadReplyFor(TCommand::MessageEnd, kMessageStep);
  FProgress = 0;
  DoProgress();
}

void TSMTP::SendMessageEnd() {
  QueueLine(".");
  if (QuitJoinsMessageEnd()) {
    FOutput.append("QUIT\r\n");
    FQuitSent = true;
  }
  WriteOut();
}

void TSMTP::Quit() {
  ProcessMessages();
  SetStatus(TPhase::Closing);
  // A QUIT that left with the message's end is logged where its reply is.
  if (FQuitSent) {
    AddLogLine(TLogKind::Command, "QUIT");
  } else {
    SendLine("QUIT");
  }
  ReadReplyFor(TCommand::Quit, "QUIT");
  SetStatus(TPhase::Idle);
  FProgress = 0;
  DoProgress();
}

bool TSMTP::ResumeKeptSession() {
  // The requests of the message before; the connection's own state stays.
  ClearRequests();
  FEncodedParts.clear();
  FOutput.clear();
  FAttachmentFailure.clear();
  SetStatus(TPhase::Preparing);
  // A close that arrived while the connection sat idle is known already.
  if (ConnectionUsable()) {
    // RFC 2920 3.1: RSET may lead a pipelined group; the envelope carries it.
    if (Pipelining_ && FExtensions.Has("PIPELINING")) {
      FState = TSessionState::ResumingWithRset;
      return true;
    }
    FState = TSessionState::Resuming;
    SetStatus(TPhase::Envelope);
    try {
      SendLine("RSET");
      ReceiveReply();
      if (Accepts(TCommand::Rset, FReply.Code())) return true;
      // 421: the server is closing the connection, so it is opened again.
      if (FReply.Code() != 421) RaiseRefusal("RSET");
    } catch (const ESocketError&) {
    }
  }
  FState = TSessionState::Closed;
  CloseSocket();
  StartSessionLog();
  return false;
}

void TSMTP::SayQuit(bool awaitReply) noexcept {
  // The QUIT that ends a connection after a failure or a kept one: a server
  // that stays silent holds the caller a few seconds at most.
  const std::int32_t timeOut = TimeOut();
  SetTimeOut(timeOut > 0 ? std::min(timeOut, kQuitWaitTicks) : kQuitWaitTicks);
  try {
    FOutput.clear();
    FInput.clear();
    ClearTimedOut();
    SendLine("QUIT");
    if (awaitReply) ReceiveReply();
  } catch (...) {
    // The session is over either way; what ended it is what the caller hears.
  }
  SetTimeOut(timeOut);
}

void TSMTP::QuitAfterFailure() noexcept {
  // Inside the message data a QUIT would be read as a line of the message;
  // a connection that closed, or TLS that never opened, cannot carry one.
  // A kept connection that a local check refused a message on stays as it
  // was, a QUIT that failed is not said twice, and a cancel asks for the end
  // now, not after another exchange.
  if (FState == TSessionState::Kept || FState == TSessionState::InMessageData || Phase() == TPhase::Closing ||
      CancelRequested() || FQuitSent) {
    return;
  }
  try {
    if (!ConnectionUsable()) return;
  } catch (...) {
    return;
  }
  // Once TLS was asked for, nothing more goes out in the clear.
  if (!TlsOpen() && (TlsRequested() || EffectiveSecurity() != tsNone)) return;
  // The log ends at the failure, so that it shows the step that failed. A
  // server that let the time limit run out will not answer QUIT either: it
  // is said, but not waited for.
  const bool timedOut = TimedOut();
  FLogQuiet = true;
  SayQuit(!timedOut);
  FLogQuiet = false;
}

}  // namespace smtpqel
