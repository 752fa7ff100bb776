// The server probe: the front of Handshake (greeting, EHLO, STARTTLS, EHLO)
// with every answer kept, no login, and QUIT.
#include "smtp/ProbeFacts.h"

#include "platform/SecureChannel.h"
#include "smtp/ReplyError.h"
#include "smtp/SessionLogLines.h"
#include "smtp/Smtp.h"

namespace smtpqel {

namespace {

// Cuts four characters, the code and its separator, so "250-SIZE 1000" becomes "SIZE 1000". A line
// of four characters or fewer still gives an entry, an empty one.
std::vector<std::string> WithoutCodes(const std::vector<std::string>& lines) {
  std::vector<std::string> words;
  // The first line greets; the rest name one extension each.
  for (std::size_t i = 1; i < lines.size(); ++i) words.push_back(lines[i].size() > 4 ? lines[i].substr(4) : "");
  return words;
}

}  // namespace

// A failure is recorded, logged and thrown on to the caller, while facts keeps what was filled in
// up to that point.
void TSMTP::Probe(TProbeFacts& facts) {
  StartSessionLog();
  FLastFailure.reset();
  FLastWorkingPhase = TPhase::Idle;
  // Declared outside the try, so on a failure its destructor runs after the catch block: the
  // socket is still open when the TLS facts are read there, and the log is finished only after the
  // failure line is added.
  struct TSocketCloser {
    TSMTP& smtp;
    ~TSocketCloser() {
      smtp.CloseSocket();
      smtp.FinishSessionLog();
    }
  } closer{*this};
  try {
    CheckIdentitySettings();
    Prepare();
    Connect();
    facts.connected = true;
    facts.port = Port();
    // Unlike a send, auto means "as much protection as the server offers".
    facts.security = EffectiveSecurity() == tsImplicitTLS ? tsImplicitTLS : Security_ == tsNone ? tsNone : tsStartTLS;
    // With implicit TLS the handshake comes before the greeting is read. tlsStarted is set ahead
    // of StartTls and tlsOpen after it, which is how the catch block recognises a failed
    // handshake.
    if (facts.security == tsImplicitTLS) {
      facts.tlsStarted = true;
      StartTls();
      facts.tlsOpen = true;
      facts.tls = TlsFacts();
    }
    SetStatus(TPhase::Connected);
    ReadReplyFor(TCommand::Greeting, kGreetingStep);
    facts.greeting = FReply.Lines();
    const std::string domain = GreetingDomain();
    if (!SendEhlo(domain)) throw EMailError("the server does not support EHLO: " + FReply.DecidingLine());
    facts.extensions = WithoutCodes(FReply.Lines());
    // An explicit tsStartTLS asks even when the server does not offer it, and so ends in the error
    // below. Auto asks only when it is offered; otherwise the facts fall back to tsNone.
    const bool askStartTls = facts.security == tsStartTLS && (Security_ == tsStartTLS || FExtensions.Has("STARTTLS"));
    if (!askStartTls && facts.security == tsStartTLS) facts.security = tsNone;
    if (askStartTls) {
      if (!FExtensions.Has("STARTTLS")) throw ETlsError("the server does not offer STARTTLS");
      SendLine("STARTTLS");
      ReceiveReply();
      if (FReply.DecidingLine().rfind("220", 0) != 0) throw ETlsError("STARTTLS refused: " + FReply.DecidingLine());
      // Bytes buffered at this point came unencrypted; left there, they could be read as a reply
      // from inside TLS.
      if (!FInput.empty()) throw ETlsError("the server sent data before TLS started");
      facts.tlsStarted = true;
      StartTls();
      facts.tlsOpen = true;
      facts.tls = TlsFacts();
      if (!SendEhlo(domain)) throw EMailError("EHLO refused after STARTTLS: " + FReply.DecidingLine());
      facts.tlsExtensions = WithoutCodes(FReply.Lines());
    }
    // Read after the second EHLO, if there was one, since a server may announce other mechanisms
    // once TLS is on.
    facts.loginMethods = FExtensions.LoginMechanisms();
    facts.sizeLimit = FExtensions.SizeLimit();
    SetStatus(TPhase::Closing);
    SendLine("QUIT");
    ReceiveReply();
    facts.quitAnswered = true;
    SetStatus(TPhase::Idle);
  } catch (const Exception& failure) {
    // A certificate refused in the handshake is still shown, with the reason.
    if (facts.tlsStarted && !facts.tlsOpen) {
      facts.tls = TlsFacts();
      if (const auto* tls = dynamic_cast<const ETlsError*>(&failure);
          tls && tls->Cause() == platform::TlsFailure::Certificate)
        facts.certificateRefusal = TlsFailureText();
    }
    RecordFailure(failure);
    AddLogLine(TLogKind::Failure, std::string(kFailurePrefix) + failure.Message());
    throw;
  }
}

}  // namespace smtpqel
