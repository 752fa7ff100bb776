// TSMTP: one outgoing message and the SMTP session (RFC 5321) that delivers
// it, under the component's classic members.
//
// A façade over three parts: the message (a TMessage, message/Message.h,
// whose properties it offers as its own), the connection (the transport base,
// mailbase/MailBase.h: lookups, connect, waits, TLS, the session log) and the
// dialogue (Dialogue.cpp and the files beside it: greeting, EHLO or HELO,
// STARTTLS, login, envelope, data, QUIT). Send() runs one whole session; where
// it stands between steps is one TSessionState, the phase reported to event
// handlers one TPhase.
//
// The dialogue a caller gets:
// - without TLS, a login, KeepConnection or Pipelining: the classic lock-step
//   HELO dialogue;
// - otherwise EHLO (HELO after a 5xx to it where nothing needs an extension),
//   STARTTLS or TLS from the first byte as Security says, the login, and with
//   Pipelining and a server that offers PIPELINING (RFC 2920) the envelope in
//   one write;
// - with SpareRoundTrips as well, what the server offers saves round trips:
//   MAIL FROM declares the size (SIZE, RFC 1870) and a message over the
//   server's limit fails before the envelope; with CHUNKING (RFC 3030) a
//   message held whole goes as "BDAT n LAST" without dot-stuffing, in the
//   envelope's write where no refused recipient can make it a partial
//   delivery; the QUIT of a pipelined session leaves with the message's end;
// - every reply is read whole and judged against its own command
//   (ReplyJudge.h); nothing counts as delivered unless "." got 250;
// - with AllowRefusedRecipients a refused RCPT TO is recorded and the message
//   goes to the recipients that were accepted;
// - with KeepConnection the connection stays open after a delivered message,
//   and the next message to the same server, security and user starts with
//   RSET; a connection in doubt is closed instead.
//
// Every failure is raised as the mail error family (or EMIMEError) after the
// connection was closed (a failed session that can still carry one says QUIT
// first), LastFailure() then holds its facts, and the session log ends with
// "Error: " and the failure's message. Message and header checks happen
// before anything connects; what goes on the wire is cut at every kind of
// line break and dot-stuffed in one place (DataLines.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mailbase/MailBase.h"
#include "message/Boundary.h"
#include "message/Message.h"
#include "message/MessagePart.h"
#include "message/MessageWriter.h"
#include "message/MessageTypes.h"
#include "message/OwnHeaders.h"
#include "message/PreparedMessage.h"
#include "message/RecipientList.h"
#include "platform/StringList.h"
#include "smtp/DeliveryOptions.h"
#include "smtp/Extensions.h"
#include "smtp/ReplyJudge.h"
#include "smtp/ReplyReader.h"
#include "smtp/SecretMask.h"
#include "smtp/Secret.h"
#include "smtp/Security.h"
#include "smtp/SessionFailure.h"
#include "smtp/SessionPhase.h"
#include "smtp/SessionState.h"

namespace smtpqel {

namespace platform {
class SecureChannel;
}
struct TLoginLine;
struct TProbeFacts;
class TAccessTokenSource;
class TLoginMechanism;

class TSMTP;
class TBase64;
class TQuotedPrintable;
class TUUCode;

// A callback bound to an object, taking the sender.
using TNotifyEvent = std::function<void(TSMTP& sender)>;

class TSMTP : public TMailBase {
 public:
  // Bytes of DATA lines gathered before they are handed to the socket.
  static constexpr std::size_t kDataWriteBytes = 256 * 1024;
  // Binary attachments from this size on are encoded as they go out, not
  // before the envelope.
  static constexpr std::uint64_t kStreamedFileBytes = 8u << 20;
  // The submission port with TLS from the first byte (RFC 8314 7.3).
  static constexpr std::uint16_t kImplicitTlsPort = 465;
  // Longest wait, in ticks, for the reply to the QUIT that follows a failure
  // or ends a kept connection.
  static constexpr std::int32_t kQuitWaitTicks = 3;
  // Commands of one pipelined write at most; their replies are read before
  // the next write, so neither side's buffers can fill up and stall both.
  static constexpr std::size_t kPipelinedCommands = 100;

  TSMTP();
  ~TSMTP() override;

  // Delivers one message; returns when the server accepted it (and answered
  // QUIT, unless KeepConnection holds), raises otherwise. A failure closes the
  // connection; without KeepConnection so does every other exit.
  void Send();
  // Sends QUIT on a kept connection and closes it; does nothing without one.
  // Never raises: the messages already went, and a server that does not
  // answer QUIT changes nothing about them.
  void Disconnect() noexcept;
  // Whether a connection kept from an earlier message is open.
  bool Connected() const noexcept { return FState == TSessionState::Kept; }

  // Connects, reads the greeting, asks EHLO and, as Security says (tsAuto:
  // implicit TLS on port 465, else STARTTLS when offered), starts TLS and asks
  // again; then QUIT. Sends no message and no secret; fills facts as it goes
  // and raises like Send when a step fails.
  void Probe(TProbeFacts& facts);

  // The message's properties, as TMessage (Message.h) keeps them.
  TStringList& Attachments() noexcept { return FMessage.Attachments(); }
  const TStringList& Attachments() const noexcept { return FMessage.Attachments(); }
  void SetAttachments(const TStringList& paths) { FMessage.SetAttachments(paths); }
  const std::string& From() const noexcept { return FMessage.From(); }
  void SetFrom(std::string from) { FMessage.SetFrom(std::move(from)); }
  const std::string& Recipient() const noexcept { return FMessage.Recipient(); }
  void SetRecipient(std::string value) { FMessage.SetRecipient(std::move(value)); }
  const std::string& CC() const noexcept { return FMessage.CC(); }
  void SetCC(std::string value) { FMessage.SetCC(std::move(value)); }
  const std::string& BCC() const noexcept { return FMessage.BCC(); }
  void SetBCC(std::string value) { FMessage.SetBCC(std::move(value)); }
  const std::string& Subject() const noexcept { return FMessage.Subject(); }
  void SetSubject(std::string value) { FMessage.SetSubject(std::move(value)); }
  TStringList& Body() noexcept { return FMessage.Body(); }
  const TStringList& Body() const noexcept { return FMessage.Body(); }
  void SetBody(const TStringList& lines) { FMessage.SetBody(lines); }
  TEncoding Encoding() const noexcept { return FMessage.Encoding(); }
  void SetEncoding(TEncoding value) { FMessage.SetEncoding(value); }
  TCharSet CharSet() const noexcept { return FMessage.CharSet(); }
  void SetCharSet(TCharSet value) { FMessage.SetCharSet(value); }
  bool ReturnReceipt() const noexcept { return FMessage.ReturnReceipt(); }
  void SetReturnReceipt(bool value) noexcept { FMessage.SetReturnReceipt(value); }
  std::uint8_t Priority() const noexcept { return FMessage.Priority(); }
  void SetPriority(std::uint8_t value) noexcept { FMessage.SetPriority(value); }
  bool Urgent() const noexcept { return FMessage.Urgent(); }
  void SetUrgent(bool value) noexcept { FMessage.SetUrgent(value); }
  const std::string& HTMLBody() const noexcept { return FMessage.HTMLBody(); }
  void SetHTMLBody(std::string value) { FMessage.SetHTMLBody(std::move(value)); }
  const TStringList& InlineImages() const noexcept { return FMessage.InlineImages(); }
  std::string AddInlineImage(const std::string& path) { return FMessage.AddInlineImage(path); }
  void ClearInlineImages() noexcept { FMessage.ClearInlineImages(); }
  const std::string& ReplyTo() const noexcept { return FMessage.ReplyTo(); }
  void SetReplyTo(std::string value) { FMessage.SetReplyTo(std::move(value)); }
  const std::vector<TOwnHeader>& OwnHeaders() const noexcept { return FMessage.OwnHeaders(); }
  void AddHeader(std::string name, std::string value) { FMessage.AddHeader(std::move(name), std::move(value)); }
  void ClearHeaders() noexcept { FMessage.ClearHeaders(); }
  // Whether the classic HELO names the greeting domain; off: a bare "HELO".
  bool UseDomainAddress() const noexcept { return UseDomainAddress_; }
  void SetUseDomainAddress(bool value) noexcept { UseDomainAddress_ = value; }
  // The name EHLO and HELO give (a host name or an address literal,
  // smtp/HeloName.h), in place of the sender's domain, this host's name or
  // its address; empty: that classic choice. One that is neither fails the
  // session before it connects.
  const std::string& HeloName() const noexcept { return HeloName_; }
  void SetHeloName(std::string value) { HeloName_ = std::move(value); }

  // The message exactly as DATA carries it before dot-stuffing (header block,
  // blank line, body, parts; CR LF line ends), made without connecting.
  // Raises like Send does before it connects, and for an attachment that
  // fails under RequireAttachments.
  std::string ComposeMessage();
  // Writes the same bytes to a file, streamed block by block, replacing the
  // file only once the message is whole; raises as ComposeMessage does, and
  // EFOpenError or EStreamError when the file cannot be written.
  void SaveMessage(const std::string& path);

  // Protection of the session; tsAuto keeps the classic plain dialogue unless
  // port 465 or a login asks for more.
  TSecurity Security() const noexcept { return Security_; }
  void SetSecurity(TSecurity value) noexcept { Security_ = value; }
  // False turns the certificate checks off (the handshake must still succeed).
  bool VerifyCertificate() const noexcept { return VerifyCertificate_; }
  void SetVerifyCertificate(bool value) noexcept { VerifyCertificate_ = value; }
  // A PEM file of extra trusted roots, beside the system store; empty: the system store.
  const std::string& CAFile() const noexcept { return CAFile_; }
  void SetCAFile(std::string value) { CAFile_ = std::move(value); }
  // The server certificate's pinned SHA-256 fingerprint ("SHA256:HEX",
  // smtp/CertificateFingerprint.h); empty: none. When set, only a certificate
  // with this fingerprint is taken, and it needs no trusted root (a
  // self-signed one); its dates and its name are still checked. Under tsAuto
  // it asks for STARTTLS, as a login does. A text of another form fails the
  // session before it connects.
  const std::string& CertificateFingerprint() const noexcept { return CertificateFingerprint_; }
  void SetCertificateFingerprint(std::string value) { CertificateFingerprint_ = std::move(value); }
  // The certificate shown to a server that asks for one (TlsSettings: a PEM
  // file with its key); a session with one
  // uses TLS under tsAuto and, with no other login asked for, logs in with
  // AUTH EXTERNAL (RFC 4422 appendix A) where the server offers it.
  const std::string& ClientCertificate() const noexcept { return ClientCertificate_; }
  void SetClientCertificate(std::string value) { ClientCertificate_ = std::move(value); }
  // Login: a user name with a password (PLAIN or LOGIN) or an OAuth 2.0 access
  // token (XOAUTH2). Empty user name: no login.
  const std::string& UserName() const noexcept { return UserName_; }
  void SetUserName(std::string value) { UserName_ = std::move(value); }
  // A secret given keeps the process out of core dumps from then on
  // (platform::KeepSecretsOutOfCoreDumps).
  const TSecret& Password() const noexcept { return Password_; }
  void SetPassword(TSecret value);
  const TSecret& AccessToken() const noexcept { return AccessToken_; }
  void SetAccessToken(TSecret value);
  // Where the XOAUTH2 login gets a token when AccessToken is empty and a user
  // name is given (it then wins over Password): asked before the session
  // connects, so a token that cannot be had ends it there, and once more
  // after the server refused a token, for one more login. Null: none.
  void SetTokenSource(std::shared_ptr<TAccessTokenSource> source) { FTokenSource = std::move(source); }
  const std::shared_ptr<TAccessTokenSource>& TokenSource() const noexcept { return FTokenSource; }
  // Allows a login over a connection without TLS to a server that is not on
  // this machine; off by default.
  bool AllowPlainTextLogin() const noexcept { return AllowPlainTextLogin_; }
  void SetAllowPlainTextLogin(bool value) noexcept { AllowPlainTextLogin_ = value; }
  // The extensions of the latest EHLO reply; empty after a HELO session.
  const TExtensions& Extensions() const noexcept { return FExtensions; }

  // A whole message sent as it stands in place of the one built from Subject,
  // Body and the attachments; From and the recipient lists still give the
  // envelope. Cleared with ClearPreparedMessage. One whose body comes from a
  // byte source (ReadPreparedMessage) is read as it is sent, so it can be
  // sent once; a failure in the source (a line too long, a read error) ends
  // the session before the final "." and raises what the source raised.
  void SetPreparedMessage(TPreparedMessage message) { FPrepared = std::move(message); }
  void ClearPreparedMessage() noexcept { FPrepared.reset(); }
  bool HasPreparedMessage() const noexcept { return FPrepared.has_value(); }
  // Keeps the connection open after a delivered message for the next Send to
  // the same server, security and user name; turning it off ends a kept one.
  bool KeepConnection() const noexcept { return KeepConnection_; }
  void SetKeepConnection(bool value) noexcept;
  // Greets with EHLO and pipelines the envelope when the server offers it
  // (KeepConnection alone greets with EHLO too, but keeps lock step).
  bool Pipelining() const noexcept { return Pipelining_; }
  void SetPipelining(bool value) noexcept { Pipelining_ = value; }
  // Uses SIZE, CHUNKING and a pipelined QUIT where the server offers them
  // (see the top of this file); off: the envelope and DATA as Pipelining says.
  bool SpareRoundTrips() const noexcept { return SpareRoundTrips_; }
  void SetSpareRoundTrips(bool value) noexcept { SpareRoundTrips_ = value; }
  // Whether the next session greets with EHLO, as the members set so far ask.
  bool GreetsWithEhlo() const { return NeedsExtensions(); }
  // When set, a refused recipient is recorded instead of ending the session,
  // and the message goes to the accepted ones (at least one must be).
  bool AllowRefusedRecipients() const noexcept { return AllowRefusedRecipients_; }
  void SetAllowRefusedRecipients(bool value) noexcept { AllowRefusedRecipients_ = value; }
  // One "address: reply" line per recipient the last message's server refused.
  const TStringList& RefusedRecipients() const noexcept { return FRefusedRecipients; }

  // Fired at every phase change / when the percentage is reported. Phase 9
  // reports the encoding of attachments under kStreamedFileBytes; a larger
  // one is encoded while it goes out, and phase 7 then reports its own
  // percentage by tenths, once a block read.
  TNotifyEvent OnStatusChange;
  TNotifyEvent OnProgress;

  // The "Date:" value and the "Message-ID:" value (angle brackets included,
  // given the sender's domain) of the next message. Unassigned: the local
  // clock and a fresh identifier. Tests pin them to compare whole messages.
  std::function<std::string()> DateSource;
  std::function<std::string(const std::string& domain)> MessageIdSource;
  // Draws the boundary that replaces one found in the content. Unassigned:
  // MakeBoundary. Tests pin it to show the collision being avoided.
  std::function<std::string()> BoundarySource;

  // What ended the latest Send or Probe that failed; empty while one runs and
  // after one that succeeded. FailureText words it.
  const std::optional<TFailure>& LastFailure() const noexcept { return FLastFailure; }

  // Current phase code (0 to 9) and percentage (0 to 100), for event handlers.
  std::uint8_t Status() const noexcept { return FStatus; }
  std::int32_t Progress() const noexcept { return FProgress; }
  const std::string& Boundary() const noexcept { return FBoundary; }
  // The boundaries of the nested multipart/alternative and multipart/related
  // of the last message with HTML or inline images.
  const std::string& AlternativeBoundary() const noexcept { return FAlternativeBoundary; }
  const std::string& RelatedBoundary() const noexcept { return FRelatedBoundary; }
  // Why the attachments of the last session were left out (the body then
  // carries the note); empty when they went out or there were none.
  const std::string& AttachmentFailure() const noexcept { return FAttachmentFailure; }
  // One "path: reason" line per attachment of the last session that was not
  // sent; empty when all went out or there were none.
  const TStringList& FailedAttachments() const noexcept { return FFailedAttachments; }
  // When set, an attachment that cannot be sent fails the session instead of
  // being replaced by the note: an unreadable file before connecting, one that
  // fails while encoded before MAIL FROM. Both raise EMailError naming the file.
  bool RequireAttachments() const noexcept { return RequireAttachments_; }
  void SetRequireAttachments(bool value) noexcept { RequireAttachments_ = value; }

  // Delivery status notifications (RFC 3461), asked for when the server
  // offers DSN: NOTIFY on every recipient ("never", or any of "success",
  // "failure", "delay" joined by commas), RET ("full" or "headers") and ENVID
  // on MAIL FROM. Empty: not asked. A server without DSN gets the message
  // without them, and the session log says so. Values other than these fail
  // the session before it connects.
  const std::string& DsnNotify() const noexcept { return FDelivery.dsnNotify; }
  void SetDsnNotify(std::string value) { FDelivery.dsnNotify = std::move(value); }
  const std::string& DsnReturn() const noexcept { return FDelivery.dsnReturn; }
  void SetDsnReturn(std::string value) { FDelivery.dsnReturn = std::move(value); }
  const std::string& DsnEnvelopeId() const noexcept { return FDelivery.dsnEnvelopeId; }
  void SetDsnEnvelopeId(std::string value) { FDelivery.dsnEnvelopeId = std::move(value); }
  // REQUIRETLS (RFC 8689): the message goes only over TLS with the
  // certificate checks on, to a server that offers REQUIRETLS; otherwise
  // nothing is sent and EUnmetRequirementError (an EMailError) says why.
  // Under tsAuto it asks for STARTTLS.
  bool RequireTLS() const noexcept { return FDelivery.requireTls; }
  void SetRequireTLS(bool value) noexcept { FDelivery.requireTls = value; }

  // Stops a running attachment encoder, requests the cancel of the session
  // (every wait ends with ECanceledError), reports percentage 0 and phase 8.
  void Cancel() override;

 protected:
  void ResetFlags() override;
  void Prepare() override;
  // Sends the header block; a descendant may replace the whole block.
  virtual void SendHeaders();
  // What the header block takes beyond the message: the body's layout as
  // prepared, the Date and Message-ID drawn anew.
  TComposition MessageComposition() const;
  // The writer of the prepared message: its progress reported as phase 7
  // for the parts, a cancel reaching the encoder of a streamed file. Not
  // heard: the phase and percentage stay as they are (a measuring pass).
  TMessageWriter MessageWriter(bool heard = true);
  // The checks and steps of ComposeMessage, its lines into sink.
  void Compose(const TMessageSink& sink);

  // The session's stages, in the order Send runs them.
  // Prepare and Handshake with the servers of the list in turn, until one
  // takes the session (ServerFailover.cpp); raises the last server's failure,
  // the earlier ones recorded with it.
  void OpenSession();
  void Handshake();
  void Transmit();
  // eightBitOffered: the session's server offers 8BITMIME (never when saving).
  void EncodeBody(bool eightBitOffered);
  // EncodeBody for a message with HTML or inline images: the body becomes
  // the whole multipart/alternative (or related) entity, encoded.
  void EncodeRichBody();
  // Raises before anything is sent when HTML or inline images cannot go:
  // without MIME, or with an inline image that cannot be read.
  void CheckRichBody() const;
  void PrepareAttachments();
  void EncodeMIMEAttachments();
  void EncodeUUAttachments();
  void SendEnvelope();
  void SendData();
  // SendHeaders and SendData for a prepared message: its fields, the blank
  // line, its body, ".".
  void SendPreparedMessage();
  void Quit();
  // Before the envelope, under SpareRoundTrips with SIZE or CHUNKING offered:
  // draws the header block, measures the message (FMessageSize) and, when it
  // is held whole, keeps its bytes for BDAT (FChunk); raises before anything
  // is sent for a message over the server's SIZE limit.
  void MeasureMessage();
  // The BDAT command of the measured message, "" when it goes with DATA.
  std::string ChunkCommand() const;
  // The final "." of DATA, with QUIT in the same write where it may join.
  void SendMessageEnd();
  // Whether QUIT leaves in the same write as the end of the message.
  bool QuitJoinsMessageEnd() const;
  // After "BDAT n LAST" was accepted: the session is where "." leaves it.
  void FinishChunkedMessage();

  // Logs text (unless phase 6 or 7) and sends it with CR LF, after any DATA
  // lines still gathered; returns when every byte was taken by the socket.
  void SendLine(std::string_view text);
  // Logs text like SendLine and gathers it with CR LF for the next write
  // without waiting: the header block goes out with the blank line after it in
  // one write, not one small segment per header.
  void QueueLine(std::string_view text);
  // Adds one body or part item to DATA: cut into lines, dot-stuffed, gathered
  // and written in large pieces. Never logged.
  void SendDataItem(std::string_view item);
  // Adds one line an encoder or a part header made (it holds no line break)
  // to DATA: dot-stuffed and gathered like SendDataItem, without the search
  // for breaks.
  void SendEncodedLine(std::string_view line);
  void FlushDataIfFull();
  // One MIME part or uuencoded block (MessagePart.h).
  using TPart = TMessagePart;
  // Waits for, receives and logs one whole reply and judges its code against
  // the command it answers; raises EReplyError (naming step) when the command
  // failed, and like ReceiveReply otherwise.
  void ReadReplyFor(TCommand command, const std::string& step);
  [[noreturn]] void RaiseRefusal(const std::string& step) const;
  // Waits for, receives and logs one whole reply without judging its code:
  // the caller decides (malformed replies, a closed connection, time-out and
  // cancel still raise).
  void ReceiveReply();
  // The protection this session uses: Security, with tsAuto decided by the
  // port and the login.
  TSecurity EffectiveSecurity() const;
  // Whether the session greets with EHLO: TLS, a login, a kept connection,
  // pipelining or an address beyond ASCII (SMTPUTF8 is an extension) asks for it.
  bool NeedsExtensions() const;
  // Whether From or a recipient list (Reply-To included) holds an address
  // beyond ASCII.
  bool HasInternationalAddress() const;
  // Decides how the addresses of this message go once the extensions are
  // known (RFC 6531): as UTF-8 when the server offers SMTPUTF8, else with
  // A-label domains; raises EAddressFormError for an address that has no ASCII form.
  void ChooseAddressForm();
  // address as the envelope and the header block carry it in this session.
  std::string WireAddress(const std::string& address) const;
  // " SMTPUTF8" for a message with UTF-8 addresses, " BODY=8BITMIME" (where
  // offered) for one that is 8-bit, as MAIL FROM declares them.
  std::string MessageFormParameters() const;
  bool LoginRequested() const;
  // Sends EHLO and fills the extension table; false when the server refused
  // the verb with a permanent reply (a temporary one raises).
  bool SendEhlo(const std::string& domain);
  // The domain of the greeting: the sender's, else this machine's name when
  // it is fully qualified, else the address literal of the local end.
  std::string GreetingDomain() const;
  // Runs the TLS handshake on the open connection through the session's
  // waits; afterwards every byte in and out passes through the channel.
  void StartTls();
  // Logs in with UserName and Password or AccessToken; raises ELoginError
  // when the server refuses or no mechanism fits, ETlsError before anything
  // secret goes over a connection without TLS.
  void Login();
  // One AUTH exchange with mechanism; true on 235, false when the server
  // refused the token itself and a fresh one may be tried (retry is true),
  // else raises ELoginError.
  bool LoginOnce(TLoginMechanism& mechanism, bool retry);
  // Whether this session's token comes from the token source.
  bool UsesTokenSource() const;
  // Asks the token source for the session's token (before it connects).
  void ObtainSourcedToken();
  void SendLoginLine(const TLoginLine& line);
  // AUTH EXTERNAL: the identity is the client certificate's, so the
  // authorization identity is left empty ("=").
  void LoginByCertificate();
  // The text after the first "@" of the sender address, in A-labels when it
  // has them (EHLO and Message-ID take ASCII only); empty without one.
  std::string SenderDomain() const;

  // Enters a phase and tells the event handlers (or lets messages through).
  void SetStatus(TPhase phase);
  TPhase Phase() const noexcept { return static_cast<TPhase>(FStatus); }
  // Records what ended the session in LastFailure, before the QUIT that
  // follows a failure changes the reply and the connection.
  void RecordFailure(const std::exception& error);
  // The port this session uses or would have used: the one given with the
  // server, else the security's own, else the service's.
  std::uint16_t SessionPort() const;
  void DoStatusChange();
  void PumpMessages();
  void DoProgress();
  void Base64Progress(TBase64& sender);
  // The lines, each ended by CR LF, as quoted-printable lines.
  TStringList EncodeLines(const TStringList& lines);
  // Draws boundaries until no line of texts starts with "--" and FBoundary.
  void ChooseBoundary(const std::vector<const TStringList*>& texts);
  // Draws the boundaries of the nested multiparts until they differ from
  // each other and from FBoundary and no line of texts starts with one.
  void ChooseNestedBoundaries(const std::vector<const TStringList*>& texts);
  void UUProgress(TUUCode& sender);

  // The message itself; the session reads it through its accessors.
  TMessage FMessage;
  std::uint8_t FStatus = 0;
  std::int32_t FProgress = 0;
  std::string FBoundary;
  std::string FAlternativeBoundary;  // of multipart/alternative
  std::string FRelatedBoundary;      // of multipart/related
  // The MIME header lines of the body entity when it is multipart; empty for
  // a text/plain body.
  std::vector<std::string> FBodyHeaders;
  std::vector<TPart> FEncodedParts;
  // The boundary-length starts of the "--" lines of streamed text parts.
  std::set<std::string> FStreamedTextMarkers;
  // The encoder at work while attachments are encoded, so that Cancel can stop it.
  TBase64* FBase64Encoder = nullptr;
  TQuotedPrintable* FQPEncoder = nullptr;
  TUUCode* FUUEncoder = nullptr;

 private:
  void CheckHeaderValues() const;
  // Raises EUnmetRequirementError before MAIL FROM when this session cannot
  // meet RequireTLS.
  void CheckRequireTls() const;
  // Raises EMailError for a HeloName or CertificateFingerprint that cannot be used.
  void CheckIdentitySettings() const;
  // The server, security and user a kept connection serves.
  std::string SessionKey() const;
  // Takes up the kept connection with RSET; false when it turned out lost
  // (it is then closed and a new session is due). Raises for a refused RSET.
  bool ResumeKeptSession();
  // Sends the envelope commands (the last is DATA), in one write each when
  // pipelining, and judges every reply in order; raises at the first failure.
  // chunk (a BDAT command's bytes) follows the last command in its write.
  void SendEnvelopeCommands(const std::vector<std::string>& commands, const std::vector<std::string>& recipients,
                            std::string_view chunk = {});
  // QUIT with a short wait, never raising.
  void SayQuit(bool awaitReply = true) noexcept;
  // The QUIT after a failure, when the connection can still carry one; unlogged.
  void QuitAfterFailure() noexcept;
  // Raised inside Send when a kept connection turns out lost before the
  // server took any part of the message.
  struct TSessionLost {};
  void WriteOut();
  void LogTlsFacts();
  void TakeReply();
  void AddNote();
  void CheckAttachmentsReadable();
  void RecordAttachmentFailure(const std::string& reason);
  [[noreturn]] void DropPartsAndRaiseCanceled();

  bool UseDomainAddress_ = true;
  std::string HeloName_;
  std::string CertificateFingerprint_;
  TSecurity Security_ = tsAuto;
  bool VerifyCertificate_ = true;
  std::string CAFile_;
  std::string ClientCertificate_;
  std::string UserName_;
  TSecret Password_;
  TSecret AccessToken_;
  std::shared_ptr<TAccessTokenSource> FTokenSource;
  TSecret FSourcedToken;  // this session's token from FTokenSource
  bool AllowPlainTextLogin_ = false;
  bool KeepConnection_ = false;
  bool Pipelining_ = false;
  bool SpareRoundTrips_ = false;
  // What MeasureMessage found: the size declared on MAIL FROM, the header
  // block drawn once for measuring and sending, the whole message for BDAT
  // (empty: DATA), and whether QUIT already went with the message's end.
  std::optional<std::uint64_t> FMessageSize;
  std::vector<std::string> FHeaderLines;
  std::string FChunk;
  bool FQuitSent = false;
  std::int32_t FUnheardProgress = 0;  // the percentage of a writer nobody hears
  bool AllowRefusedRecipients_ = false;
  TStringList FRefusedRecipients;
  std::size_t FAcceptedRecipients = 0;
  TSessionState FState = TSessionState::Closed;
  std::string FKeptSessionKey;   // SessionKey() of a kept connection
  bool FLogQuiet = false;        // lines sent and received stay out of the log
  TExtensions FExtensions;
  // How this message's addresses go (ChooseAddressForm): SMTPUTF8 on MAIL
  // FROM, or every domain in A-labels; neither for an ASCII-only message.
  bool FUtf8Addresses = false;
  bool FAsciiAddresses = false;
  std::optional<TPreparedMessage> FPrepared;
  std::optional<TFailure> FLastFailure;
  std::vector<TFailure> FEarlierServerFailures;  // of this Send's servers before the current one
  std::size_t FServerLogStart = 0;               // the first log line of the current server's session
  TPhase FLastWorkingPhase = TPhase::Idle;  // the latest phase other than Canceled

  std::string FOutput;        // bytes on their way to the socket
  std::string FInput;         // received bytes that came after the last reply
  TReplyReader FReply;
  // The login's secrets in every form a server might repeat: filled as the
  // login goes, applied to each reply as it arrives, kept until the next
  // connection's handshake.
  TSecretMask FSecretMask;
  std::string FAttachmentFailure;
  TStringList FFailedAttachments;
  std::size_t FAttachmentIndex = 0;  // the attachment being encoded
  bool RequireAttachments_ = false;
  TDeliveryOptions FDelivery;
  std::string FBodyCharSet;   // the body's label, by the rule of TextForm.h
  bool FBodyQuoted = false;   // the body (and without MIME its parts) goes quoted-printable
  bool FBodyEightBit = false; // without MIME, the body beyond ASCII goes 8bit (8BITMIME offered)
  bool FUUNameNotes = false;  // uuencoded names beyond ASCII get their note line
};

}  // namespace smtpqel
