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
#include "smtp/DataLines.h"
#include "smtp/OnExit.h"
#include "smtp/RecipientList.h"
#include "platform/SecureChannel.h"
#include "smtp/Smtp.h"

namespace smtpqel {

namespace {

// The message of the socket error raised when the server closes the
// connection while the session still expects something of it.
constexpr const char* kConnectionClosed = "Connection closed by the server";

// Largest piece handed to one send call (the call takes an int count).
constexpr std::size_t kMaxSendPiece = 1 << 20;

}  // namespace

void TSMTP::SendLine(std::string_view text) {
  QueueLine(text);
  WriteOut();
}

void TSMTP::QueueLine(std::string_view text) {
  if (!FLogQuiet && FStatus != 6 && FStatus != 7) FLog.Add(text);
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
  } else if (FTimedOut) {
    // Gathered lines do not wait, but a request that arrived through an event
    // handler still ends the session at the next line, as a wait would.
    throw ETimedOutError();
  } else if (FCanceled) {
    throw ECanceledError();
  }
}

void TSMTP::WriteOut() {
  if (FChannel) {
    // Gathered lines leave as records of up to 16 KiB, not one record a line.
    if (FChannel->State() == platform::TlsState::Closed) throw ESocketError(kConnectionClosed);
    std::string plaintext;
    plaintext.swap(FOutput);
    // It may hold a login line: wiped, not just freed, whatever it holds.
    TOnExit wipe([&plaintext] { TSecret::WipeText(plaintext); });
    FChannel->Send(plaintext);
    FChannel->TakeOutgoing(FOutput);
  }
  WriteRaw();
}

void TSMTP::WriteRaw() {
  TOnExit clear([this] { FOutput.clear(); });
  StartTimer();
  TOnExit stop([this] { StopTimer(); });
  const std::size_t size = FOutput.size();
  std::size_t position = 0;
  // The first attempt goes without a pass: a send tells a broken connection
  // by itself, and a cancel or a late tick is the next wait's to see.
  for (bool first = true;; first = false) {
    if (!first) ProcessMessages();
    bool wouldBlock = false;
    if (position < size) {
      const int piece = static_cast<int>(std::min(size - position, kMaxSendPiece));
      const int sent = platform::Send(FSocket, FOutput.data() + position, piece);
      if (sent == platform::kSocketError) {
        const int error = platform::WSAGetLastError();
        if (error != platform::kWsaEwouldblock) throw ESocketError(WinsockErrorText(static_cast<std::uint16_t>(error)), error);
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
      if (FAsyncError) throw ESocketError(WinsockErrorText(FAsyncErrorCode), FAsyncErrorCode);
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

void TSMTP::CheckReply(std::string_view line) {
  if (!line.empty() && line[0] == '2') return;
  if (line.substr(0, 3) == "354") return;
  throw EMailError(std::string(line.size() > 3 ? line.substr(3) : line));
}

void TSMTP::TakeReply() {
  using TState = TReplyReader::TState;
  if (FReply.State() == TState::TooLong) {
    throw EMailError("Reply too long: more than " + std::to_string(TReplyReader::kMaxReplyBytes) + " bytes");
  }
  // Accepted, rejected and malformed replies are all logged, so the log of a
  // failed session shows what the server said.
  if (!FLogQuiet) {
    for (const std::string& line : FReply.Lines()) FLog.Add(line);
  }
  if (FReply.State() == TState::Malformed) throw EMailError(FReply.DecidingLine());
  // A reply that arrived whole wins over a countdown that ran out while it
  // was being taken: the step is done, the next one starts its own countdown.
  FTimedOut = false;
}

void TSMTP::WaitForReadable() {
  StartTimer();
  TOnExit stop([this] { StopTimer(); });
  WaitUntil([this] { return FReadReady || FCanceled || FTimedOut || FAsyncError || FClosed; });
}

void TSMTP::ReadReply() {
  ReceiveReply();
  if (FReply.State() == TReplyReader::TState::Rejected) CheckReply(FReply.DecidingLine());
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
  // A peer that ended TLS sends nothing more, even if the connection stays open.
  if (FChannel && FChannel->State() == platform::TlsState::Closed) throw ESocketError(kConnectionClosed);

  WaitForReadable();
  if (FCanceled) throw ECanceledError();
  if (FTimedOut) throw ETimedOutError();
  if (FAsyncError) throw ESocketError(WinsockErrorText(FAsyncErrorCode), FAsyncErrorCode);
  // A close notification alone goes on to the receive: the server may have
  // said why it closed, and the receive tells the end of the connection.

  StartTimer();
  TOnExit stop([this] { StopTimer(); });
  FReadReady = false;
  char buffer[kReceiveBytes];
  std::string plaintext;
  for (;;) {
    ProcessMessages();
    bool wouldBlock = false;
    const int received = platform::Recv(FSocket, buffer, static_cast<int>(sizeof buffer));
    if (received == platform::kSocketError) {
      const int error = platform::WSAGetLastError();
      if (error != platform::kWsaEwouldblock) throw ESocketError(WinsockErrorText(static_cast<std::uint16_t>(error)), error);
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
      const std::size_t used = FReply.Feed(text);
      FInput.assign(text.substr(used));
      if (FReply.Finished()) StepFinished();
    }
    // A whole reply wins over whatever a pass would bring, as after a write.
    if (FReply.Finished()) break;
    ProcessMessages();
    if (FCanceled || FTimedOut) break;
    if (!wouldBlock) continue;
    WaitUntil([this] { return FReadReady || FCanceled || FTimedOut || FClosed || FAsyncError; });
    if (!FReadReady && !FCanceled && !FTimedOut && FAsyncError) {
      throw ESocketError(WinsockErrorText(FAsyncErrorCode), FAsyncErrorCode);
    }
  }
  if (FReply.Finished()) {
    TakeReply();
    return;
  }
  if (FTimedOut) throw ETimedOutError();
  if (FCanceled) throw ECanceledError();
}

std::string TSMTP::SenderDomain() const {
  std::string address, name;
  SplitAddress(From_, address, name);
  const std::size_t at = address.find('@');
  return at == std::string::npos ? std::string() : address.substr(at + 1);
}

void TSMTP::DecryptReceived(std::string_view bytes, std::string& plaintext) {
  FChannel->Receive(bytes);
  if (FChannel->State() == platform::TlsState::Failed) throw ETlsError("TLS failed: " + FChannel->FailureText());
  FChannel->TakePlaintext(plaintext);
  if (plaintext.empty() && FChannel->State() == platform::TlsState::Closed) throw ESocketError(kConnectionClosed);
}

std::string TSMTP::GreetingDomain() const {
  std::string domain = SenderDomain();
  if (!domain.empty()) return domain;
  // RFC 5321 4.1.4: the client's fully qualified name, else its address literal.
  const std::string host = platform::LocalHostName();
  if (host.find('.') != std::string::npos && host.find_first_of(" \t\r\n") == std::string::npos) return host;
  const std::uint32_t local = platform::LocalAddress(FSocket);
  if (local == platform::kInaddrNone) return "[127.0.0.1]";
  const auto* bytes = reinterpret_cast<const unsigned char*>(&local);
  std::string literal = "[";
  for (int i = 0; i < 4; ++i) {
    if (i > 0) literal += '.';
    literal += std::to_string(bytes[i]);
  }
  literal += ']';
  return literal;
}

void TSMTP::Handshake() {
  Connect();
  const TSecurity security = EffectiveSecurity();
  if (security == tsImplicitTLS) StartTls();
  SetStatus(2);
  ReadReply();
  FExtensions.Clear();
  if (!NeedsExtensions()) {
    SendLine(UseDomainAddress_ ? "HELO " + GreetingDomain() : std::string("HELO"));
    ReadReply();
    return;
  }
  const std::string domain = GreetingDomain();
  if (!SendEhlo(domain)) {
    // RFC 5321 3.2: a server that does not know EHLO still knows HELO; only a
    // session that needs an extension cannot go on without it.
    if (security == tsStartTLS) throw ETlsError("the server does not support EHLO, so STARTTLS is not possible");
    if (LoginRequested()) throw EMailError("the server does not support EHLO, so a login is not possible");
    SendLine("HELO " + domain);
    ReadReply();
    return;
  }
  if (security == tsStartTLS) {
    if (!FExtensions.Has("STARTTLS")) throw ETlsError("the server does not offer STARTTLS");
    SendLine("STARTTLS");
    ReceiveReply();
    const std::string& line = FReply.DecidingLine();
    if (line.rfind("220", 0) != 0) throw ETlsError("STARTTLS refused: " + line);
    // Bytes after the 220 and before the handshake would be read as if they
    // had come encrypted: plaintext smuggled into the protected session.
    if (!FInput.empty()) throw ETlsError("the server sent data before TLS started");
    StartTls();
    // RFC 3207 4.2: everything learnt before TLS is forgotten and asked again.
    if (!SendEhlo(domain)) throw EMailError("EHLO refused after STARTTLS: " + FReply.DecidingLine());
  }
  if (LoginRequested()) Login();
}

bool TSMTP::SendEhlo(const std::string& domain) {
  FExtensions.Clear();
  SendLine("EHLO " + domain);
  ReceiveReply();
  if (FReply.State() == TReplyReader::TState::Complete) {
    FExtensions.Parse(FReply.Lines());
    return true;
  }
  // 500, 502, 504, 550: the verb is not known or not allowed; a fallback to
  // HELO is for the caller to decide. A temporary refusal ends the session.
  if (!FReply.DecidingLine().empty() && FReply.DecidingLine()[0] == '5') return false;
  CheckReply(FReply.DecidingLine());
  return false;
}

void TSMTP::SendEnvelope() {
  SetStatus(5);
  FRefusedRecipients.Clear();
  FAcceptedRecipients = 0;
  std::string address, name;
  SplitAddress(From_, address, name);
  std::vector<std::string> commands;
  std::vector<std::string> recipients;
  if (std::exchange(FRsetPending, false)) commands.push_back("RSET");
  if (!address.empty()) commands.push_back("MAIL FROM:<" + address + ">");
  for (const std::string* list : {&Recipient_, &CC_, &BCC_}) {
    for (const std::string& entry : RecipientEntries(*list)) {
      SplitAddress(entry, address, name);
      commands.push_back("RCPT TO:<" + address + ">");
      recipients.push_back(address);
    }
  }
  commands.push_back("DATA");
  SendEnvelopeCommands(commands, recipients);
}

void TSMTP::SendEnvelopeCommands(const std::vector<std::string>& commands, const std::vector<std::string>& recipients) {
  // RFC 2920: only an EHLO session whose server offered it may pipeline.
  const bool pipelined = Pipelining_ && FExtensions.Has("PIPELINING");
  const std::size_t firstRecipient = commands.size() - recipients.size() - 1;
  const std::size_t dataIndex = commands.size() - 1;
  std::string firstFailure;  // the reply that ends the session, once known
  std::string firstRefusal;  // the first refused recipient's reply
  const auto fail = [&](const std::string& line) {
    if (firstFailure.empty()) firstFailure = line;
    // Lock step ends at once; a pipelined write's other replies are read first.
    if (!pipelined) CheckReply(line);
  };
  for (std::size_t start = 0; start < commands.size();) {
    const std::size_t end = pipelined ? std::min(commands.size(), start + kPipelinedCommands) : start + 1;
    // Lock step sends no DATA once every recipient was refused.
    if (start == dataIndex && !recipients.empty() && FAcceptedRecipients == 0) CheckReply(firstRefusal);
    try {
      if (pipelined) {
        for (std::size_t i = start; i < end; ++i) FOutput.append(commands[i]).append("\r\n", 2);
        WriteOut();
      } else {
        SendLine(commands[start]);
      }
    } catch (const ESocketError&) {
      if (FReusingSession) throw TSessionLost();
      throw;
    }
    for (std::size_t i = start; i < end; ++i) {
      // The log pairs each pipelined command with its reply, as lock step does.
      if (pipelined) FLog.Add(commands[i]);
      try {
        ReceiveReply();
      } catch (const ESocketError&) {
        if (FReusingSession) throw TSessionLost();
        throw;
      }
      const std::string& line = FReply.DecidingLine();
      const bool accepted = FReply.State() == TReplyReader::TState::Complete;
      if (i == 0 && commands[0] == "RSET") {
        // 421: the server is closing the kept connection, so it is opened again.
        if (!accepted && FReusingSession && line.rfind("421", 0) == 0) throw TSessionLost();
        if (!accepted) fail(line);
        continue;
      }
      if (FReusingSession) {
        // A kept connection the server is closing (421) has taken no part
        // of this message yet: it is opened again.
        if (!accepted && line.rfind("421", 0) == 0) throw TSessionLost();
        FReusingSession = false;
      }
      if (i >= firstRecipient && i < dataIndex) {
        if (accepted) {
          ++FAcceptedRecipients;
        } else if (AllowRefusedRecipients_ && firstFailure.empty()) {
          // After a refused RSET or MAIL FROM a recipient's reply only says
          // that there is no transaction: it is not this recipient's refusal.
          FRefusedRecipients.Add(recipients[i - firstRecipient] + ": " + line);
          if (firstRefusal.empty()) firstRefusal = line;
        } else {
          fail(line);
        }
      } else if (i == dataIndex && !recipients.empty() && FAcceptedRecipients == 0) {
        // Every recipient refused: their refusal says why, not DATA's 554.
        // An invitation all the same is left without the final ".", which
        // delivers nothing.
        FInMessageData = accepted;
        fail(firstRefusal);
      } else if (!accepted) {
        fail(line);
      } else if (i == dataIndex) {
        FInMessageData = true;
      }
    }
    if (!firstFailure.empty()) CheckReply(firstFailure);
    start = end;
  }
}

void TSMTP::SendData() {
  SetStatus(6);
  // The blank line that ends the header block joins the gathered headers; a
  // small message then leaves in one write together with its final ".".
  QueueLine("");
  WriteContent([this](std::string_view item) { SendDataItem(item); },
               [this](std::string_view line) { SendEncodedLine(line); });
  SendLine(".");
  FInMessageData = false;
  ReadReply();
  FProgress = 0;
  DoProgress();
}

void TSMTP::Quit() {
  ProcessMessages();
  SetStatus(3);
  SendLine("QUIT");
  ReadReply();
  SetStatus(0);
  FProgress = 0;
  DoProgress();
}

bool TSMTP::ResumeKeptSession() {
  // The flags of the message before; the connection's own state stays.
  FCanceled = false;
  FTimedOut = false;
  FEncodedParts.clear();
  FOutput.clear();
  FAttachmentFailure.clear();
  SetStatus(1);
  // A close that arrived while the connection sat idle is known already.
  ProcessMessages();
  if (!FClosed && !FAsyncError) {
    // RFC 2920 3.1: RSET may lead a pipelined group; the envelope carries it.
    FRsetPending = Pipelining_ && FExtensions.Has("PIPELINING");
    if (FRsetPending) return true;
    SetStatus(5);
    try {
      SendLine("RSET");
      ReceiveReply();
      if (FReply.State() == TReplyReader::TState::Complete) return true;
      // 421: the server is closing the connection, so it is opened again.
      if (FReply.DecidingLine().rfind("421", 0) != 0) CheckReply(FReply.DecidingLine());
    } catch (const ESocketError&) {
    }
  }
  FChannel.reset();
  CloseSocket();
  StartSessionLog();
  return false;
}

void TSMTP::SayQuit(bool awaitReply) noexcept {
  // The QUIT that ends a connection after a failure or a kept one: a server
  // that stays silent holds the caller a few seconds at most.
  const std::int32_t timeOut = TimeOut_;
  TimeOut_ = TimeOut_ > 0 ? std::min(TimeOut_, kQuitWaitTicks) : kQuitWaitTicks;
  try {
    FOutput.clear();
    FInput.clear();
    FTimedOut = false;
    SendLine("QUIT");
    if (awaitReply) ReceiveReply();
  } catch (...) {
    // The session is over either way; what ended it is what the caller hears.
  }
  TimeOut_ = timeOut;
}

void TSMTP::QuitAfterFailure() noexcept {
  // Inside the message data a QUIT would be read as a line of the message;
  // a connection that closed, or TLS that never opened, cannot carry one.
  // A kept connection that a local check refused a message on stays as it
  // was, a QUIT that failed is not said twice, and a cancel asks for the end
  // now, not after another exchange.
  if (FKeptSession || FStatus == 3 || FCanceled || FSocket == platform::kInvalidSocket || !FConnected ||
      FInMessageData) {
    return;
  }
  try {
    ProcessMessages();
  } catch (...) {
    return;
  }
  if (FClosed || FAsyncError) return;
  // Once TLS was asked for, nothing more goes out in the clear.
  const bool secure = FChannel && FChannel->State() == platform::TlsState::Open;
  if (!secure && (FChannel || EffectiveSecurity() != tsNone)) return;
  // The log ends at the failure, so that it shows the step that failed. A
  // server that let the time limit run out will not answer QUIT either: it
  // is said, but not waited for.
  const bool timedOut = FTimedOut;
  FLogQuiet = true;
  SayQuit(!timedOut);
  FLogQuiet = false;
}

}  // namespace smtpqel
