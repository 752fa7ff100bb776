// TMailer: the automation class that scripts see as "SMTPqel.Mailer". A thin
// shell around one TSMTP: it keeps every property value as the client gave it
// (Encoding, Priority and Urgent judged on the way in) and only inside
// SendMail converts the values and copies them into the component, in a fixed
// order, before running one session. SendMail never raises: any failure is
// the result false, and LastError then says why.
//
// Deliberate differences from the classic form of this class:
// - each SendMail sends exactly the current BodyText (the classic class let
//   every earlier message's body run on into the next one);
// - the read-only property LastError (DispID 16);
// - CharSet (DispID 23): the script's text goes out in UTF-8 (or Latin-1 when
//   chosen and enough), converted from its Unicode strings with no ANSI code
//   page in between, and attachment paths are Unicode too;
// - the read-only property FailedAttachments (DispID 24): one "path: reason"
//   line per attachment that was not sent, so a message that went out with the
//   note in place of its attachments can be told from a whole one;
// - the Boolean property RequireAttachments (DispID 25, False on a new
//   object): when True, SendMail answers False for an attachment that cannot
//   be sent, before connecting when the file cannot be read;
// - ClearAttachments and AddAttachment answer with the standard true (-1),
//   not a Boolean holding 1;
// - Security, IgnoreCertificateErrors, UserName, Password, AccessToken and
//   AllowPlainTextLogin (DispIDs 17 to 22): TLS and a login; Password and
//   AccessToken read back as "";
// - HTMLBody (DispID 26) with AddInlineImage (27, answering the Content-ID),
//   ReplyTo (28), AddHeader and ClearHeaders (29, 30), SaveMessage (33: the
//   message as a file, True or False with LastError, no connection) and
//   Timeout (34: seconds per step, 60 on a new object);
// - ClearAttachments also removes the inline images;
// - AllowRefusedRecipients (DispID 31, False on a new object) and the
//   read-only RefusedRecipients (DispID 32, one "address: reply" line per
//   refused recipient): a message that reaches some of its recipients;
// - KeepConnection (DispID 35, False on a new object) and Disconnect
//   (DispID 36): one connection for many messages, with RSET between them
//   and a pipelined envelope where the server offers it; QUIT goes at
//   Disconnect, when KeepConnection turns False, and at release;
// - SendMail, ClearAttachments and AddAttachment arriving on the same object
//   while a SendMail waits for the network (through message processing) are
//   refused instead of changing a session in flight.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mailer/AutoObject.h"
#include "mailer/Variant.h"
#include "smtp/Secret.h"
#include "smtp/Security.h"

namespace smtpqel {

class TSMTP;

// The members' DispIDs.
enum TMailerDispId : DISPID {
  dispSendMail = 1,
  dispClearAttachments = 2,
  dispAddAttachment = 3,
  dispRemoteHost = 4,
  dispRecipient = 5,
  dispCC = 6,
  dispBCC = 7,
  dispSubject = 8,
  dispFromName = 9,
  dispFromAddress = 10,
  dispBodyText = 11,
  dispSMTPLog = 12,
  dispEncoding = 13,
  dispPriority = 14,
  dispUrgent = 15,
  dispLastError = 16,
  dispSecurity = 17,
  dispIgnoreCertificateErrors = 18,
  dispUserName = 19,
  dispPassword = 20,
  dispAccessToken = 21,
  dispAllowPlainTextLogin = 22,
  dispCharSet = 23,
  dispFailedAttachments = 24,
  dispRequireAttachments = 25,
  dispHTMLBody = 26,
  dispAddInlineImage = 27,
  dispReplyTo = 28,
  dispAddHeader = 29,
  dispClearHeaders = 30,
  dispSaveMessage = 33,
  dispTimeout = 34,
  dispAllowRefusedRecipients = 31,
  dispRefusedRecipients = 32,
  dispKeepConnection = 35,
  dispDisconnect = 36,
};

// Timeout of a new object, in seconds per step.
inline constexpr std::int32_t kDefaultTimeoutSeconds = 60;

class TMailer final : public TAutoObject {
 public:
  // Raises when the component cannot be created.
  TMailer();

  // Copies the stored values into the component and runs one session: true
  // when the server accepted the message, false on any failure.
  bool SendMail();
  void ClearAttachments();
  // Appends the text of path to the attachment list; raises when it is not text.
  void AddAttachment(const VARIANT& path);
  // Adds an image the HTML shows and returns its Content-ID; raises when an
  // image with that Content-ID was added already.
  std::string AddInlineImage(const VARIANT& path);
  // Adds a header field of the script's own; raises (naming the header) for
  // a name the component writes itself or that is not printable ASCII
  // without ":" and blanks, and for a value holding CR, LF or NUL.
  void AddHeader(const VARIANT& name, const VARIANT& value);
  void ClearHeaders();
  // Writes the message as SendMail would send it to a file, without
  // connecting: true when written, false on any failure (LastError says why).
  bool SaveMessage(const VARIANT& path);
  // The failure of the latest SendMail; empty after a success and on a new object.
  const std::string& LastError() const noexcept { return FLastError; }
  // The attachments the latest SendMail did not send, one "path: reason" per
  // line (lines joined by CR LF); empty when all went or there were none.
  std::string FailedAttachments() const;
  // The recipients the latest SendMail's server refused, one "address: reply"
  // per line (lines joined by CR LF); empty when none was.
  std::string RefusedRecipients() const;
  // Ends a connection kept for the next message, with QUIT.
  void Disconnect();

 protected:
  std::span<const TMemberInfo> Members() const noexcept override;
  const wchar_t* ClassName() const noexcept override { return L"TMailer"; }
  TVariant Call(const TMemberInfo& member, std::span<const VARIANT* const> arguments) override;
  void Write(const TMemberInfo& member, const VARIANT& value) override;

 private:
  // Frees the component first: its destruction writes the session log.
  ~TMailer() override;

  TVariant* StoredValue(DISPID id) noexcept;
  void CheckNotSending() const;
  void CopyValuesIntoComponent();
  // The failure of a SendMail or SaveMessage as LastError.
  void RecordFailure();

  std::unique_ptr<TSMTP> FSMTP;
  TVariant FRemoteHost;
  TVariant FRecipient;
  TVariant FCC;
  TVariant FBCC;
  TVariant FSubject;
  TVariant FFromName;
  TVariant FFromAddress;
  TVariant FBodyText;
  TVariant FSMTPLog;
  TVariant FEncoding;
  TVariant FPriority;
  TVariant FCharSet;
  std::int16_t FUrgent = 0;
  TSecurity FSecurity = tsAuto;
  bool FIgnoreCertificateErrors = false;
  TVariant FUserName;
  TSecret FPassword;     // write only: reading it back gives ""
  TSecret FAccessToken;  // write only
  bool FAllowPlainTextLogin = false;
  bool FRequireAttachments = false;
  TVariant FHTMLBody;
  TVariant FReplyTo;
  std::vector<std::pair<std::wstring, std::wstring>> FHeaders;  // converted at SendMail
  std::int32_t FTimeout = kDefaultTimeoutSeconds;
  bool FAllowRefusedRecipients = false;
  bool FKeepConnection = false;
  std::string FLastError;
  bool FSending = false;
};

// A sender or recipient entry "Name|Address"; Name alone when Address is empty.
std::string JoinAddress(std::string_view name, std::string_view address);

}  // namespace smtpqel
