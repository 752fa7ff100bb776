// TMailer: the automation class that scripts create as "SMTPqel.Mailer"
// (registered by MailerClass.h), a thin shell around one TSMTP per object.
//
// Members: the table in Mailer.cpp names each member with its TMailerDispId
// and kind; TAutoObject matches names without regard to case and routes
// reads and calls to Call, writes to Write. DispIDs are part of the
// interface: a number is never reused or changed, and a new member takes the
// next free one. Properties keep the value as the client gave it; Encoding,
// Priority, Urgent, CharSet, Timeout, Security and the Boolean flags are
// judged on the way in (PropertyRules.h), Password and AccessToken read back
// as "". CredentialName names a generic credential of the Windows Credential
// Manager whose user name and password SendMail uses in place of UserName and
// Password; it is read at each SendMail, so a changed credential counts at the
// next message. Only SendMail and SaveMessage convert the values, into the message's
// character set from the script's UTF-16 text, and copy them into the
// component in a fixed order. Each message carries exactly the current
// BodyText.
//
// Events: while SendMail runs, MailerEvents.Progress(Phase, Percent) goes to
// every advised sink at each change of phase and each percentage the session
// reports (TPhase codes, 0 to 100). Phase changes are reported only while a
// sink is advised; without one the session processes messages between phases.
//
// Failures: SendMail and SaveMessage never raise; they answer false and
// LastError says why (empty after a success). Other members raise, which the
// client sees as an automation exception. Methods without a result of their
// own answer the standard true (-1).
//
// Threading and lifetime: the class is apartment-threaded: each object lives
// in the single-threaded apartment of the thread that created it, and its
// sessions, its window and timer and its events run on that thread, so
// objects of different threads send side by side. While SendMail waits for
// the network the thread processes messages, so a call can arrive
// re-entrantly: SendMail and SaveMessage then answer false, the methods that
// change the message or its connection raise, and property writes are stored
// for the next message. With KeepConnection set the connection outlives SendMail;
// QUIT goes at Disconnect, when KeepConnection turns False, and when the
// object is released.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/AutoObject.h"
#include "automation/Variant.h"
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
  dispCertificateFingerprint = 48,
  dispHeloName = 49,
  dispOAuthProvider = 37,
  dispOAuthTenant = 38,
  dispOAuthClientId = 39,
  dispOAuthClientSecret = 40,
  dispOAuthCertificate = 41,
  dispOAuthServiceAccount = 42,
  dispOAuthRefreshTokenFile = 43,
  dispOAuthTokenUrl = 44,
  dispOAuthScope = 45,
  dispCAFile = 46,
  dispDsnNotify = 50,
  dispDsnReturn = 51,
  dispDsnEnvelopeId = 52,
  dispRequireTLS = 53,
  dispClientCertificate = 54,
  dispCredentialName = 47,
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

  // The member table: every member's name, DispID, kind and argument count.
  static std::span<const TMemberInfo> MemberTable() noexcept;

 protected:
  std::span<const TMemberInfo> Members() const noexcept override;
  const wchar_t* ClassName() const noexcept override { return L"TMailer"; }
  const TClassTypes* Types() const noexcept override;
  TVariant Call(const TMemberInfo& member, std::span<const VARIANT* const> arguments) override;
  void Write(const TMemberInfo& member, const VARIANT& value) override;

 private:
  // Frees the component first: its destruction writes the session log.
  ~TMailer() override;

  TVariant* StoredValue(DISPID id) noexcept;
  void CheckNotSending() const;
  void CopyValuesIntoComponent();
  // With OAuthProvider or OAuthTokenUrl set, a token source over the OAuth
  // engine (tokens shared by the process's objects); else none.
  void CopyOAuthIntoComponent();
  // The login of the credential CredentialName names, when it names one;
  // raises platform::ECredentialException when it cannot be read.
  void CopyStoredCredentialIntoComponent();
  // The failure of a SendMail or SaveMessage as LastError.
  void RecordFailure();
  // Fires Progress with the component's phase and percentage.
  void FireProgress();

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
  TVariant FDsnNotify;       // "" or the lower-case notify list
  TVariant FDsnReturn;       // "", "full" or "headers"
  TVariant FDsnEnvelopeId;
  bool FRequireTLS = false;
  TVariant FCertificateFingerprint;  // "" or a fingerprint ParseCertificateFingerprint reads
  TVariant FHeloName;                // "" (the classic choice) or a name HeloNameProblem accepts
  TVariant FClientCertificate;  // a PEM file with the certificate and its key
  TVariant FOAuthProvider;  // "", "microsoft" or "google"
  TVariant FOAuthTenant;
  TVariant FOAuthClientId;
  TSecret FOAuthClientSecret;  // write only
  TVariant FOAuthCertificate;
  TVariant FOAuthServiceAccount;
  TVariant FOAuthRefreshTokenFile;
  TVariant FOAuthTokenUrl;
  TVariant FOAuthScope;
  TVariant FCAFile;  // for SMTP's certificate checks and the token endpoint's alike
  TVariant FCredentialName;
  std::string FLastError;
  bool FSending = false;
};

// A sender or recipient entry "Name|Address"; Name alone when Address is empty.
std::string JoinAddress(std::string_view name, std::string_view address);

}  // namespace smtpqel
