// TSMTP: one outgoing message and the SMTP session that delivers it.
//
// Holds sender, recipients, subject, body lines, attachment paths and encoding
// choices; Send() runs one whole session in lock step (RFC 5321, "HELO", no
// extensions): connect, greeting, HELO, attachments encoded, MAIL FROM, RCPT TO
// per recipient, DATA, header block, body, parts, ".", QUIT. Every failure is
// raised as the mail error family (or EMIMEError) after the socket was closed,
// and the session log then ends with "Error: " and the failure's message.
//
// Where this component is stricter or safer than a plain lock-step client:
// - body and part lines are cut at every kind of line break and dot-stuffed on
//   the way to the socket (no bare CR or LF on the wire, no early end of DATA);
// - From, recipients and Subject holding CR, LF or NUL are refused before any
//   connection is made, and so is a sender or recipient address holding "<",
//   ">", a blank or a control byte, or a recipient entry without an address;
// - blanks around the sender and around each recipient entry are dropped;
// - a closed or reset connection ends a wait at once with ESocketError;
// - replies are read by one strict reader: a bare code is a whole reply, a
//   line without a three-digit code is a protocol error, replies up to 64 KiB
//   are taken and longer ones refused, and every line of a multi-line reply is
//   judged as it arrives;
// - a rejected reply is logged; the header block carries Date and Message-ID;
// - under MIME a failed attachment still gets its closing boundary, textual
//   parts decode to exactly the file's bytes, and file names in part headers
//   are proper quoted strings;
// - csUTF8, and RFC 2047 encoded words for non-ASCII Subject and display names
//   under any character set, labelled by what the text is (TextForm.h);
// - no line on the wire over 998 octets: header fields fold at 78, a body with
//   a longer line, a NUL or 8-bit bytes goes quoted-printable (without MIME
//   too, then with the headers that say so), quoted-printable per RFC 2045;
// - textual parts carry charset=, non-ASCII file names go per RFC 2231;
// - the boundary comes from the system's random source and is drawn again
//   when a line of the body or of a textual part starts with it;
// - lines inside DATA are gathered into large writes instead of one socket
//   call per line;
// - a failed session that still has its connection (and is not in the middle
//   of the message data) says QUIT and waits a few seconds for the reply
//   before it closes, so the server sees a client that left, not a lost
//   connection; the log ends at the failure all the same;
// - with AllowRefusedRecipients a refused RCPT TO is recorded and the message
//   goes to the recipients that were accepted;
// - with KeepConnection the session stays open after a delivered message, and
//   the next message to the same server starts with RSET (RFC 5321 4.1.1.5);
// - a session that keeps its connection or asks for Pipelining greets with
//   EHLO; with Pipelining, and when the server offers PIPELINING (RFC 2920),
//   MAIL FROM, every RCPT TO and DATA leave in one write and their replies
//   are matched in order. Without those requests the dialogue stays the
//   classic HELO one.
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
#include "platform/StringList.h"
#include "smtp/MessageTypes.h"
#include "smtp/PreparedMessage.h"
#include "smtp/Extensions.h"
#include "smtp/OwnHeaders.h"
#include "smtp/RecipientList.h"
#include "smtp/ReplyReader.h"
#include "smtp/Secret.h"
#include "smtp/SessionFailure.h"
#include "smtp/SessionPhase.h"

namespace smtpqel {

namespace platform {
class SecureChannel;
}
struct TLoginLine;
struct TProbeFacts;
struct THeaderFields;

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
  // Bytes asked of the socket per receive.
  static constexpr std::size_t kReceiveBytes = 16 * 1024;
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
  bool Connected() const noexcept { return FKeptSession; }

  // Connects, reads the greeting, asks EHLO and, as Security says (tsAuto:
  // implicit TLS on port 465, else STARTTLS when offered), starts TLS and asks
  // again; then QUIT. Sends no message and no secret; fills facts as it goes
  // and raises like Send when a step fails.
  void Probe(TProbeFacts& facts);

  // One attachment file path per line.
  TStringList& Attachments() noexcept { return FAttachments; }
  const TStringList& Attachments() const noexcept { return FAttachments; }
  void SetAttachments(const TStringList& paths) { FAttachments.Assign(paths); }
  // Sender: a bare address or "name|address", stored without the blanks around it.
  const std::string& From() const noexcept { return From_; }
  void SetFrom(std::string from) { From_ = TrimBlanks(from); }
  // Recipient lists: entries separated by commas or semicolons.
  const std::string& Recipient() const noexcept { return Recipient_; }
  void SetRecipient(std::string value) { Recipient_ = std::move(value); }
  const std::string& CC() const noexcept { return CC_; }
  void SetCC(std::string value) { CC_ = std::move(value); }
  const std::string& BCC() const noexcept { return BCC_; }
  void SetBCC(std::string value) { BCC_ = std::move(value); }
  const std::string& Subject() const noexcept { return Subject_; }
  void SetSubject(std::string value) { Subject_ = std::move(value); }
  // Body items; an item may hold line breaks (it is cut into lines when sent).
  TStringList& Body() noexcept { return FBody; }
  const TStringList& Body() const noexcept { return FBody; }
  void SetBody(const TStringList& lines) { FBody.Assign(lines); }
  // A write that changes the value stores it; etUU also resets CharSet to csUSASCII.
  TEncoding Encoding() const noexcept { return Encoding_; }
  void SetEncoding(TEncoding value);
  // A write is taken only when the value differs and Encoding is etMIME.
  TCharSet CharSet() const noexcept { return CharSet_; }
  void SetCharSet(TCharSet value);
  bool ReturnReceipt() const noexcept { return ReturnReceipt_; }
  void SetReturnReceipt(bool value) noexcept { ReturnReceipt_ = value; }
  std::uint8_t Priority() const noexcept { return Priority_; }
  void SetPriority(std::uint8_t value) noexcept { Priority_ = value; }
  bool UseDomainAddress() const noexcept { return UseDomainAddress_; }
  void SetUseDomainAddress(bool value) noexcept { UseDomainAddress_ = value; }
  bool Urgent() const noexcept { return Urgent_; }
  void SetUrgent(bool value) noexcept { Urgent_ = value; }

  // The HTML body; when set the message is multipart/alternative with the
  // text part (Body, or a text version of the HTML when Body is empty) first.
  const std::string& HTMLBody() const noexcept { return HTMLBody_; }
  void SetHTMLBody(std::string value) { HTMLBody_ = std::move(value); }
  // The paths of the images the HTML shows, one per line.
  const TStringList& InlineImages() const noexcept { return FInlineImages; }
  // Adds an image shown inside the HTML and returns its Content-ID (the file's
  // base name, see ContentIdOfPath); raises EMailError when an image with
  // that Content-ID is already added.
  std::string AddInlineImage(const std::string& path);
  // Removes every inline image.
  void ClearInlineImages() noexcept;
  // Where replies go: a list like Recipient, written as Reply-To when set.
  const std::string& ReplyTo() const noexcept { return ReplyTo_; }
  void SetReplyTo(std::string value) { ReplyTo_ = std::move(value); }
  // Header fields of the caller's own, in the order added.
  const std::vector<TOwnHeader>& OwnHeaders() const noexcept { return FOwnHeaders; }
  // Adds a header field; raises EMailError by the rules of OwnHeaders.h.
  void AddHeader(std::string name, std::string value);
  // Removes every header field added by AddHeader.
  void ClearHeaders() noexcept { FOwnHeaders.clear(); }

  // The message exactly as DATA carries it before dot-stuffing (header block,
  // blank line, body, parts; CR LF line ends), made without connecting.
  // Raises like Send does before it connects, and for an attachment that
  // fails under RequireAttachments.
  std::string ComposeMessage();
  // Writes ComposeMessage() to a file (replacing it); raises EFOpenError or
  // EStreamError when the file cannot be written.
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
  // Allows a login over a connection without TLS to a server that is not on
  // this machine; off by default.
  bool AllowPlainTextLogin() const noexcept { return AllowPlainTextLogin_; }
  void SetAllowPlainTextLogin(bool value) noexcept { AllowPlainTextLogin_ = value; }
  // The extensions of the latest EHLO reply; empty after a HELO session.
  const TExtensions& Extensions() const noexcept { return FExtensions; }

  // A whole message sent as it stands in place of the one built from Subject,
  // Body and the attachments; From and the recipient lists still give the
  // envelope. Cleared with ClearPreparedMessage.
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

  // Stops a running attachment encoder, requests the cancel of the session
  // (every wait ends with ECanceledError), reports percentage 0 and phase 8.
  void Cancel() override;

 protected:
  void ResetFlags() override;
  void Prepare() override;
  // Sends the header block; a descendant may replace the whole block.
  virtual void SendHeaders();
  // The values the header block is made of, the Date and Message-ID drawn anew.
  THeaderFields MessageHeaderFields() const;
  // Hands every body and part item of the prepared message to put, in order,
  // reporting progress (phase 7 for the parts).
  // Hands the body items to put and the part lines (made by encoders and
  // part headers, without line breaks) to putEncoded, in message order.
  void WriteContent(const std::function<void(std::string_view item)>& put,
                    const std::function<void(std::string_view line)>& putEncoded);

  // The session's stages, in the order Send runs them.
  void Handshake();
  void Transmit();
  void EncodeBody();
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
  // One MIME part or uuencoded block: its lines and, for a large binary file,
  // the file whose Base64 lines follow them during DATA, then tail. The file
  // is opened and measured before the envelope but encoded only as it goes
  // out, so memory stays bounded whatever its size.
  struct TPart {
    std::unique_ptr<TStringList> lines{};
    std::string streamedFile{};
    std::uint64_t streamedSize = 0;
    std::unique_ptr<TStringList> tail{};
    // How a streamed file is encoded as it goes out; the uuencoded lines of
    // a message whose body is quoted-printable are quoted-printable too.
    enum class TStreamedForm : std::uint8_t { Base64, QuotedText, UUData, QuotedUUData };
    TStreamedForm form = TStreamedForm::Base64;
    bool softEnd = false;  // the text ends without a line break: the last line gets "="
  };
  // Encodes a streamed part's file block by block into putEncoded; raises
  // when the file cannot be read or its size changed since it was checked.
  void StreamPartFile(const TPart& part, const std::function<void(std::string_view line)>& putEncoded);
  // Waits for, receives, logs and checks one whole reply; raises for a
  // rejected or malformed reply, a closed connection, a time-out or a cancel.
  void ReadReply();
  // Raises EMailError for a line whose code is neither 2xx nor 354.
  static void CheckReply(std::string_view line);
  // ReadReply without the judgement of a rejecting code: the caller decides
  // (malformed replies, a closed connection, time-out and cancel still raise).
  void ReceiveReply();
  // Called once a whole reply arrived or every byte of a write went out,
  // before the session's flags are tested again; tests use it to make the
  // timer fire at that very moment.
  virtual void StepFinished() {}
  // The protection this session uses: Security, with tsAuto decided by the
  // port and the login.
  TSecurity EffectiveSecurity() const;
  // Whether the session greets with EHLO: TLS, a login, a kept connection or
  // pipelining asks for it.
  bool NeedsExtensions() const;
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
  void SendLoginLine(const TLoginLine& line);
  // The text after the first "@" of the sender address; empty without one.
  std::string SenderDomain() const;
  // The value of an address header for a recipient list.
  std::string FormatAddressList(const std::string& list) const;

  void SetStatus(std::uint8_t status);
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
  // The server, security and user a kept connection serves.
  std::string SessionKey() const;
  // Takes up the kept connection with RSET; false when it turned out lost
  // (it is then closed and a new session is due). Raises for a refused RSET.
  bool ResumeKeptSession();
  // Sends the envelope commands (the last is DATA), in one write each when
  // pipelining, and judges every reply in order; raises at the first failure.
  void SendEnvelopeCommands(const std::vector<std::string>& commands, const std::vector<std::string>& recipients);
  // QUIT with a short wait, never raising.
  void SayQuit(bool awaitReply = true) noexcept;
  // The QUIT after a failure, when the connection can still carry one; unlogged.
  void QuitAfterFailure() noexcept;
  // Raised inside Send when a kept connection turns out lost before the
  // server took any part of the message.
  struct TSessionLost {};
  void WriteOut();
  void WriteRaw();
  void DecryptReceived(std::string_view bytes, std::string& plaintext);
  void LogTlsFacts();
  void WaitForReadable();
  void TakeReply();
  void AddNote();
  void CheckAttachmentsReadable();
  void RecordAttachmentFailure(const std::string& reason);
  [[noreturn]] void DropPartsAndRaiseCanceled();

  TStringList FAttachments;
  TStringList FBody;
  std::string HTMLBody_;
  TStringList FInlineImages;
  TStringList FInlineIds;  // the Content-ID of each inline image
  std::string ReplyTo_;
  std::vector<TOwnHeader> FOwnHeaders;
  std::string From_, Recipient_, CC_, BCC_, Subject_;
  TEncoding Encoding_ = etMIME;
  TCharSet CharSet_ = csUSASCII;
  bool ReturnReceipt_ = false;
  std::uint8_t Priority_ = 1;
  bool UseDomainAddress_ = true;
  bool Urgent_ = false;
  TSecurity Security_ = tsAuto;
  bool VerifyCertificate_ = true;
  std::string CAFile_;
  std::string UserName_;
  TSecret Password_;
  TSecret AccessToken_;
  bool AllowPlainTextLogin_ = false;
  bool KeepConnection_ = false;
  bool Pipelining_ = false;
  bool AllowRefusedRecipients_ = false;
  TStringList FRefusedRecipients;
  std::size_t FAcceptedRecipients = 0;
  bool FKeptSession = false;     // a delivered message's connection is still open
  std::string FKeptSessionKey;   // SessionKey() of that connection
  bool FInMessageData = false;   // between the 354 and the final "."
  bool FReusingSession = false;  // a kept connection, until MAIL FROM's reply
  bool FRsetPending = false;     // the next envelope starts with a pipelined RSET
  bool FLogQuiet = false;        // lines sent and received stay out of the log
  TExtensions FExtensions;
  std::unique_ptr<platform::SecureChannel> FChannel;  // set once TLS runs
  std::optional<TPreparedMessage> FPrepared;
  std::optional<TFailure> FLastFailure;
  TPhase FLastWorkingPhase = TPhase::Idle;  // the latest phase other than Canceled

  std::string FOutput;        // bytes on their way to the socket
  std::string FInput;         // received bytes that came after the last reply
  TReplyReader FReply;
  std::string FAttachmentFailure;
  TStringList FFailedAttachments;
  std::size_t FAttachmentIndex = 0;  // the attachment being encoded
  bool RequireAttachments_ = false;
  std::string FBodyCharSet;   // the body's label, by the rule of TextForm.h
  bool FBodyQuoted = false;   // the body (and without MIME its parts) goes quoted-printable
};

// Eight characters, each a digit from "0" to "8", from the system's random
// source. Safe to call from several threads at once.
std::string MakeBoundary();

}  // namespace smtpqel
