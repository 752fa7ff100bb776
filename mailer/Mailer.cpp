/*
 * Turns a script's property reads, writes and method calls into the settings and sessions of one
 * SMTP component. Call and Write dispatch on DispID; property values are judged on the way in and
 * parked in members, while attachments and inline images go straight into the component. SendMail
 * and SaveMessage push the parked values across through CopyValuesIntoComponent, and SendMail then
 * lets a stored credential override the login. FSending is the state they share: it is set for the
 * whole run, because message processing can bring further calls in, and CheckNotSending refuses
 * the ones that would change the message midway.
 */
#include "mailer/Mailer.h"

#include <algorithm>
#include <array>
#include <new>

#include "mailbase/ServerAddress.h"
#include "mailer/MailerClass.h"
#include "mailer/PropertyRules.h"
#include "mailer/UnicodeText.h"
#include "automation/VariantRules.h"
#include "message/OwnHeaders.h"
#include "smtp/OAuthTokenSource.h"
#include "platform/StoredCredential.h"
#include "smtp/SessionFailure.h"
#include "smtp/Smtp.h"

namespace smtpqel {
namespace {

// The size is written out, so a new member needs the count raised with it: too many entries do not
// compile, while too few would leave blank ones at the end. Kind and argument count matter as much
// as the name, because Call indexes its arguments by the count given here, and Write has no case
// for the three read-only properties.
constexpr std::array<TMemberInfo, 54> kMembers{{
    {L"SendMail", dispSendMail, TMemberKind::Method, 0},
    {L"ClearAttachments", dispClearAttachments, TMemberKind::Method, 0},
    {L"AddAttachment", dispAddAttachment, TMemberKind::Method, 1},
    {L"RemoteHost", dispRemoteHost, TMemberKind::Property, 0},
    {L"Recipient", dispRecipient, TMemberKind::Property, 0},
    {L"CC", dispCC, TMemberKind::Property, 0},
    {L"BCC", dispBCC, TMemberKind::Property, 0},
    {L"Subject", dispSubject, TMemberKind::Property, 0},
    {L"FromName", dispFromName, TMemberKind::Property, 0},
    {L"FromAddress", dispFromAddress, TMemberKind::Property, 0},
    {L"BodyText", dispBodyText, TMemberKind::Property, 0},
    {L"SMTPLog", dispSMTPLog, TMemberKind::Property, 0},
    {L"Encoding", dispEncoding, TMemberKind::Property, 0},
    {L"Priority", dispPriority, TMemberKind::Property, 0},
    {L"Urgent", dispUrgent, TMemberKind::Property, 0},
    {L"LastError", dispLastError, TMemberKind::ReadOnlyProperty, 0},
    {L"Security", dispSecurity, TMemberKind::Property, 0},
    {L"IgnoreCertificateErrors", dispIgnoreCertificateErrors, TMemberKind::Property, 0},
    {L"UserName", dispUserName, TMemberKind::Property, 0},
    {L"Password", dispPassword, TMemberKind::Property, 0},
    {L"AccessToken", dispAccessToken, TMemberKind::Property, 0},
    {L"AllowPlainTextLogin", dispAllowPlainTextLogin, TMemberKind::Property, 0},
    {L"CharSet", dispCharSet, TMemberKind::Property, 0},
    {L"FailedAttachments", dispFailedAttachments, TMemberKind::ReadOnlyProperty, 0},
    {L"RequireAttachments", dispRequireAttachments, TMemberKind::Property, 0},
    {L"HTMLBody", dispHTMLBody, TMemberKind::Property, 0},
    {L"AddInlineImage", dispAddInlineImage, TMemberKind::Method, 1},
    {L"ReplyTo", dispReplyTo, TMemberKind::Property, 0},
    {L"AddHeader", dispAddHeader, TMemberKind::Method, 2},
    {L"ClearHeaders", dispClearHeaders, TMemberKind::Method, 0},
    {L"SaveMessage", dispSaveMessage, TMemberKind::Method, 1},
    {L"Timeout", dispTimeout, TMemberKind::Property, 0},
    {L"AllowRefusedRecipients", dispAllowRefusedRecipients, TMemberKind::Property, 0},
    {L"RefusedRecipients", dispRefusedRecipients, TMemberKind::ReadOnlyProperty, 0},
    {L"KeepConnection", dispKeepConnection, TMemberKind::Property, 0},
    {L"Disconnect", dispDisconnect, TMemberKind::Method, 0},
    {L"DsnNotify", dispDsnNotify, TMemberKind::Property, 0},
    {L"DsnReturn", dispDsnReturn, TMemberKind::Property, 0},
    {L"DsnEnvelopeId", dispDsnEnvelopeId, TMemberKind::Property, 0},
    {L"RequireTLS", dispRequireTLS, TMemberKind::Property, 0},
    {L"CertificateFingerprint", dispCertificateFingerprint, TMemberKind::Property, 0},
    {L"HeloName", dispHeloName, TMemberKind::Property, 0},
    {L"ClientCertificate", dispClientCertificate, TMemberKind::Property, 0},
    {L"OAuthProvider", dispOAuthProvider, TMemberKind::Property, 0},
    {L"OAuthTenant", dispOAuthTenant, TMemberKind::Property, 0},
    {L"OAuthClientId", dispOAuthClientId, TMemberKind::Property, 0},
    {L"OAuthClientSecret", dispOAuthClientSecret, TMemberKind::Property, 0},
    {L"OAuthCertificate", dispOAuthCertificate, TMemberKind::Property, 0},
    {L"OAuthServiceAccount", dispOAuthServiceAccount, TMemberKind::Property, 0},
    {L"OAuthRefreshTokenFile", dispOAuthRefreshTokenFile, TMemberKind::Property, 0},
    {L"OAuthTokenUrl", dispOAuthTokenUrl, TMemberKind::Property, 0},
    {L"OAuthScope", dispOAuthScope, TMemberKind::Property, 0},
    {L"CAFile", dispCAFile, TMemberKind::Property, 0},
    {L"CredentialName", dispCredentialName, TMemberKind::Property, 0},
}};
static_assert(std::ranges::all_of(kMembers, [](const TMemberInfo& m) { return m.ArgCount <= kMaxMemberArguments; }),
              "a method takes more arguments than TAutoObject passes");

// ClearAttachments and AddAttachment answer with the standard true (-1). The
// classic class answered with a Boolean holding 1, which VBScript's Not turns
// into -2, still true: "If Not m.AddAttachment(p) Then" took the failure path
// on every success, and "= True" never held.
constexpr VARIANT_BOOL kMethodDone = VARIANT_TRUE;

}  // namespace

// The bar depends on the address alone: "Ann" with an empty address stays "Ann", while an empty
// name with an address still begins with "|", so the address keeps its place after the bar.
std::string JoinAddress(std::string_view name, std::string_view address) {
  std::string entry(name);
  if (!address.empty()) {
    entry += '|';
    entry += address;
  }
  return entry;
}

// The stored values start as empty text, apart from Encoding, Priority and CharSet, which start at
// working defaults. FCC and FBCC are not in the list and so begin as a default-constructed
// TVariant, which is also what a script reads from CC or BCC before setting them. The flags, the
// timeout and the security mode take their starting values from the class definition.
TMailer::TMailer()
    : FSMTP(std::make_unique<TSMTP>()),
      FRemoteHost(TVariant::Text("")),
      FRecipient(TVariant::Text("")),
      FSubject(TVariant::Text("")),
      FFromName(TVariant::Text("")),
      FFromAddress(TVariant::Text("")),
      FBodyText(TVariant::Text("")),
      FSMTPLog(TVariant::Text("")),
      FEncoding(TVariant::Integer(kEncodingMIME)),
      FPriority(TVariant::Integer(1)),
      FCharSet(TVariant::Text("auto")),
      FUserName(TVariant::Text("")),
      FHTMLBody(TVariant::Text("")),
      FReplyTo(TVariant::Text("")),
      FDsnNotify(TVariant::Text("")),
      FDsnReturn(TVariant::Text("")),
      FDsnEnvelopeId(TVariant::Text("")),
      FCertificateFingerprint(TVariant::Text("")),
      FHeloName(TVariant::Text("")),
      FClientCertificate(TVariant::Text("")),
      FOAuthProvider(TVariant::Text("")),
      FOAuthTenant(TVariant::Text("")),
      FOAuthClientId(TVariant::Text("")),
      FOAuthCertificate(TVariant::Text("")),
      FOAuthServiceAccount(TVariant::Text("")),
      FOAuthRefreshTokenFile(TVariant::Text("")),
      FOAuthTokenUrl(TVariant::Text("")),
      FOAuthScope(TVariant::Text("")),
      FCAFile(TVariant::Text("")),
      FCredentialName(TVariant::Text("")) {}

TMailer::~TMailer() {
  // A kept connection ends with QUIT here, which must not fire events into an
  // object that is going away.
  FSMTP->OnStatusChange = nullptr;
  FSMTP->OnProgress = nullptr;
  // FSMTP is the first member declared, so it would otherwise be destroyed last. The explicit
  // reset ends the component while the other members of this object still exist.
  FSMTP.reset();
}

// Static, so the table can be read without creating an object; Members below hands the same table
// to the base class.
std::span<const TMemberInfo> TMailer::MemberTable() noexcept { return kMembers; }

std::span<const TMemberInfo> TMailer::Members() const noexcept { return kMembers; }

const TClassTypes* TMailer::Types() const noexcept { return &MailerTypes(); }

// Both values are read from the component at the moment of firing, so the same method serves a
// change of phase and a change of percentage. Their order in the array is the order of the event's
// parameters, phase first.
void TMailer::FireProgress() {
  const std::array<TVariant, 2> arguments{TVariant::Integer(FSMTP->Status()), TVariant::Integer(FSMTP->Progress())};
  FireEvent(kMailerProgressEvent, arguments);
}

// The guard for methods that would alter the message or the connection under a running session. It
// raises instead of answering false, since its callers have no failure result of their own.
// Property writes do not pass through it: they only change parked values, which the next copy
// picks up.
void TMailer::CheckNotSending() const {
  if (FSending) throw Exception("The object is sending a message");
}

// Sets the component up anew from the parked values, which stay as they are, so a second send
// without any change starts from the same settings. A value that cannot be converted raises from
// here, before a session starts. Attachments and inline images are missing on purpose:
// AddAttachment and AddInlineImage have already put them into the component.
void TMailer::CopyValuesIntoComponent() {
  FSMTP->SetServer(VarToText(FRemoteHost.Get()));
  // The message's texts as the script wrote them, then in one character set.
  enum { kRecipient, kSubject, kFromName, kFromAddress, kBody, kCC, kBCC, kHTML, kReplyTo, kHeaderValues };
  // The order must match the enumerators above, which serve as indexes. Nine fixed texts take the
  // places 0 to 8, so kHeaderValues is 9, the place of the first header value. A further text
  // needs an enumerator before kHeaderValues and an entry at the same position here.
  std::vector<std::wstring> texts{VarToWide(FRecipient.Get()), VarToWide(FSubject.Get()),
                                  VarToWide(FFromName.Get()),  VarToWide(FFromAddress.Get()),
                                  VarToWide(FBodyText.Get()),  VarToWide(FCC.Get()),
                                  VarToWide(FBCC.Get()),       VarToWide(FHTMLBody.Get()),
                                  VarToWide(FReplyTo.Get())};
  // Header values take part in the choice of character set like the subject or the body. The names
  // stay out of it, as CheckOwnHeader has judged them when they were added.
  for (const auto& header : FHeaders) texts.push_back(header.second);
  // WriteEncoding stores one of two constants whatever the script wrote, so a single comparison
  // settles the question.
  const bool uuencode = VarToInteger(FEncoding.Get()) == kEncodingUU;
  // One set for the whole message, decided only after all texts are collected: a single "é" in a
  // header value moves an "auto" message to UTF-8, body and addresses included. With "iso-8859-1"
  // that same "é" (0xE9) fits and the choice stands, while a euro sign (U+20AC) anywhere turns it
  // into UTF-8.
  const TCharSet charSet = ChooseMessageCharSet(VarToText(FCharSet.Get()), texts);
  // Without MIME the component keeps us-ascii and labels 8-bit text by what
  // it is, so UTF-8 is the one form it can tell for sure.
  const auto bytes = [charSet, uuencode](const std::wstring& text) {
    // The result is dereferenced without a check. That holds because csISO8859 is chosen only when
    // no text in the vector has a character above 0xFF, so this lambda must be given nothing but
    // elements of texts. A new text that bypasses the vector would break the rule.
    if (charSet == csISO8859 && !uuencode) return *Latin1FromWide(text);
    return Utf8FromWide(text);
  };
  FSMTP->SetRecipient(bytes(texts[kRecipient]));
  FSMTP->SetSubject(bytes(texts[kSubject]));
  FSMTP->SetFrom(JoinAddress(bytes(texts[kFromName]), bytes(texts[kFromAddress])));
  // The body is exactly this message's text: nothing of an earlier message
  // (its text, or the note about an attachment that failed) is kept.
  FSMTP->Body().Clear();
  FSMTP->Body().Add(bytes(texts[kBody]));
  FSMTP->SetCC(bytes(texts[kCC]));
  FSMTP->SetBCC(bytes(texts[kBCC]));
  // The write rule keeps Priority between 1 and 5; the component takes a byte.
  FSMTP->SetPriority(static_cast<std::uint8_t>(VarToInteger(FPriority.Get()) & 0xFF));
  FSMTP->SetUrgent(FUrgent != 0);
  FSMTP->SetLogFileName(VarToText(FSMTPLog.Get()));
  // Through the write accessors: etUU also resets the character set.
  FSMTP->SetEncoding(uuencode ? etUU : etMIME);
  // Has to come after SetEncoding, which would otherwise replace the character set chosen here
  // when the message is uuencoded.
  FSMTP->SetCharSet(charSet);
  FSMTP->SetSecurity(FSecurity);
  FSMTP->SetVerifyCertificate(!FIgnoreCertificateErrors);
  // Login data belongs to the session and not to the message, so it goes as UTF-8 whatever
  // character set the message uses. CopyStoredCredentialIntoComponent may replace both user name
  // and password afterwards.
  FSMTP->SetUserName(Utf8FromWide(VarToWide(FUserName.Get())));
  FSMTP->SetPassword(FPassword);
  FSMTP->SetAccessToken(FAccessToken);
  FSMTP->SetAllowPlainTextLogin(FAllowPlainTextLogin);
  FSMTP->SetRequireAttachments(FRequireAttachments);
  FSMTP->SetHTMLBody(bytes(texts[kHTML]));
  FSMTP->SetReplyTo(bytes(texts[kReplyTo]));
  // FHeaders is the master list and the component holds a copy. Without this the second send of an
  // object with one header of its own would add that header again.
  FSMTP->ClearHeaders();
  for (std::size_t i = 0; i < FHeaders.size(); ++i) {
    // The value of header i lies at kHeaderValues + i, because the values were appended to texts
    // in the order of FHeaders.
    FSMTP->AddHeader(Utf8FromWide(FHeaders[i].first), bytes(texts[kHeaderValues + i]));
  }
  FSMTP->SetTimeOut(FTimeout);
  FSMTP->SetAllowRefusedRecipients(FAllowRefusedRecipients);
  FSMTP->SetKeepConnection(FKeepConnection);
  FSMTP->SetDsnNotify(VarToText(FDsnNotify.Get()));
  FSMTP->SetDsnReturn(VarToText(FDsnReturn.Get()));
  FSMTP->SetDsnEnvelopeId(Utf8FromWide(VarToWide(FDsnEnvelopeId.Get())));
  FSMTP->SetRequireTLS(FRequireTLS);
  // A sink hears every phase; without one the component keeps its own
  // handling of phase changes (processing messages between them).
  if (HasEventSinks()) {
    FSMTP->OnStatusChange = [this](TSMTP&) { FireProgress(); };
    FSMTP->OnProgress = [this](TSMTP&) { FireProgress(); };
  } else {
    FSMTP->OnStatusChange = nullptr;
    FSMTP->OnProgress = nullptr;
  }
  FSMTP->SetCertificateFingerprint(VarToText(FCertificateFingerprint.Get()));
  FSMTP->SetHeloName(VarToText(FHeloName.Get()));
  FSMTP->SetClientCertificate(Utf8FromWide(VarToWide(FClientCertificate.Get())));
  FSMTP->SetCAFile(Utf8FromWide(VarToWide(FCAFile.Get())));
  CopyOAuthIntoComponent();
  // Scripts that set no newer member keep the classic HELO dialogue; every
  // session that greets with EHLO anyway pipelines where the server allows
  // it and saves the round trips its extensions save.
  FSMTP->SetPipelining(false);
  // Asked once the settings above are in place, and with pipelining switched off just before, so
  // that a true left over from the previous send cannot influence the answer. The one answer then
  // decides both settings below.
  const bool ehlo = FSMTP->GreetsWithEhlo();
  FSMTP->SetPipelining(ehlo);
  FSMTP->SetSpareRoundTrips(ehlo);
}

// Builds a fresh token source for each copy, so changed OAuth properties count at the next
// message. Values are converted to UTF-8 here, and the conversions may raise like those of the
// caller.
void TMailer::CopyOAuthIntoComponent() {
  const auto text = [](const TVariant& stored) { return Utf8FromWide(VarToWide(stored.Get())); };
  TOAuthSettings settings;
  // The write rule stored one of the names OAuthProviderFromName takes.
  settings.provider = OAuthProviderFromName(text(FOAuthProvider)).value_or(TOAuthProvider::None);
  settings.tokenUrl = text(FOAuthTokenUrl);
  // Provider and token address are filled in first because they decide whether OAuth is in use;
  // the other settings are converted only if it is. Passing nullptr matters as well: it removes
  // the source that an earlier send of this object may have installed.
  if (!settings.Active()) {
    FSMTP->SetTokenSource(nullptr);
    return;
  }
  settings.tenant = text(FOAuthTenant);
  settings.clientId = text(FOAuthClientId);
  // The secret is unwrapped only at this point, when the token source needs its text; reading the
  // property gives the script nothing of it.
  settings.clientSecret = FOAuthClientSecret.Reveal();
  settings.certificate = text(FOAuthCertificate);
  settings.serviceAccount = text(FOAuthServiceAccount);
  settings.refreshTokenFile = text(FOAuthRefreshTokenFile);
  settings.scope = text(FOAuthScope);
  settings.userName = text(FUserName);
  // Token requests follow the same CA file and the same certificate flag as the mail session, so
  // the two connections of one send are judged alike.
  settings.trust = THttpsTrust{text(FCAFile), FIgnoreCertificateErrors};
  // A day at most: longer is no wait for an answer but a hang, and would not fit in milliseconds.
  settings.timeoutMs = static_cast<unsigned>(std::min<std::int32_t>(FTimeout, 86400)) * 1000u;
  // No cache folder: the DLL's tokens live in its process, shared by its objects.
  FSMTP->SetTokenSource(std::make_shared<TOAuthTokenSource>(std::move(settings), std::string()));
}

// Replaces the login that CopyValuesIntoComponent has just set, and therefore has to run after it.
// The parked UserName and Password are left alone, so clearing CredentialName brings them back at
// the next send.
void TMailer::CopyStoredCredentialIntoComponent() {
  const std::string name = Utf8FromWide(VarToWide(FCredentialName.Get()));
  // Without a name the user name and password from the properties stay in force.
  if (name.empty()) return;
  platform::TStoredLogin login = platform::ReadGenericCredential(name);
  FSMTP->SetUserName(login.UserName);
  FSMTP->SetPassword(TSecret(std::move(login.Password)));
}

// Rethrows the exception being handled in order to sort it by type, so it may be called only from
// inside a catch block; with no exception in flight the bare throw would end the process.
void TMailer::RecordFailure() {
  try {
    throw;
  } catch (const Exception& e) {
    FLastError = e.Message();
  } catch (const std::bad_alloc&) {
    FLastError = "Out of memory";
  } catch (const std::exception& e) {
    FLastError = e.what();
  } catch (...) {
    FLastError = "Unexpected failure";
  }
}

// Prepares the component, runs the session and turns any exception into false plus a text in
// FLastError. The handlers go from the particular to the general, and each path out of the try
// block clears FSending, as a flag left set would make the object refuse all later sends.
bool TMailer::SendMail() {
  if (FSending) {
    // A call that arrived through message processing while a session waits.
    FLastError = "The object is already sending a message";
    // Returns without touching FSending: the flag belongs to the outer call, whose session is
    // still running.
    return false;
  }
  // Set before the values are copied, so that the guard covers the preparation as well as the
  // session itself.
  FSending = true;
  try {
    CopyValuesIntoComponent();
    // The order of these two is needed: the other way round, the UserName and Password properties
    // would overwrite the stored login.
    CopyStoredCredentialIntoComponent();
    FSMTP->Send();
    FSending = false;
    FLastError.clear();
    return true;
  } catch (const platform::ECredentialException& e) {
    // Before any session: no failure of an earlier one is meant.
    FLastError = e.Message() + "; nothing was sent";
  } catch (const Exception& e) {
    // The step, the server's whole reply and what to do, in place of the
    // exception's terse text.
    const std::optional<TFailure>& failure = FSMTP->LastFailure();
    FLastError = failure ? FailureText(*failure) : e.Message();
  } catch (...) {
    RecordFailure();
  }
  // Reached from each of the handlers above; the successful path has cleared the flag already.
  FSending = false;
  return false;
}

// Shares the guard and the copying with SendMail but skips the stored credential, since writing a
// file needs no login. A missing or unreadable credential therefore does not stop a message from
// being saved.
bool TMailer::SaveMessage(const VARIANT& path) {
  if (FSending) {
    FLastError = "The object is already sending a message";
    return false;
  }
  // Set like a send: an event handler's call must not change the message midway.
  FSending = true;
  try {
    // Converted inside the try block, so a path that is not text ends as false with LastError set,
    // like any other failure here, instead of raising in the script.
    const std::string target = Utf8FromWide(VarToWide(path));
    CopyValuesIntoComponent();
    FSMTP->SaveMessage(target);
    FSending = false;
    FLastError.clear();
    return true;
  } catch (...) {
    RecordFailure();
  }
  FSending = false;
  return false;
}

namespace {

// The separator goes in front of each line after the first, so two entries "a" and "b" give "a",
// CR LF, "b" with no line break at the end. An empty list gives an empty string.
std::string JoinLines(const TStringList& list) {
  std::string lines;
  for (std::string_view line : list) {
    if (!lines.empty()) lines += "\r\n";
    lines += line;
  }
  return lines;
}

}  // namespace

// Built from the component's own list at each read; this class keeps no copy that could go stale.
std::string TMailer::FailedAttachments() const { return JoinLines(FSMTP->FailedAttachments()); }

std::string TMailer::RefusedRecipients() const { return JoinLines(FSMTP->RefusedRecipients()); }

// Refused during a send, because the connection it would end is the one the running session is
// using.
void TMailer::Disconnect() {
  CheckNotSending();
  FSMTP->Disconnect();
}

// Both lists live in the component alone, so clearing them there is enough, and images embedded
// for the HTML body go together with the ordinary attachments. Text properties and added headers
// are not affected.
void TMailer::ClearAttachments() {
  CheckNotSending();
  FSMTP->Attachments().Clear();
  FSMTP->ClearInlineImages();
}

std::string TMailer::AddInlineImage(const VARIANT& path) {
  CheckNotSending();
  return FSMTP->AddInlineImage(Utf8FromWide(VarToWide(path)));
}

// Kept as UTF-16, because the character set is not known until a send has seen all texts; the
// UTF-8 forms made here serve the check only. Fields are appended in the order of the calls, and a
// name added twice is kept twice.
void TMailer::AddHeader(const VARIANT& name, const VARIANT& value) {
  CheckNotSending();
  std::wstring wideName = VarToWide(name);
  std::wstring wideValue = VarToWide(value);
  // Judged now, so the script learns of a bad field where it added it.
  CheckOwnHeader(Utf8FromWide(wideName), Utf8FromWide(wideValue));
  // The strings are moved only after the check has read them. A refused field raises before this
  // line and leaves the list as it was.
  FHeaders.emplace_back(std::move(wideName), std::move(wideValue));
}

void TMailer::ClearHeaders() {
  CheckNotSending();
  FHeaders.clear();
}

void TMailer::AddAttachment(const VARIANT& path) {
  CheckNotSending();
  // Paths travel as UTF-8 and are opened by their Unicode names.
  FSMTP->Attachments().Add(Utf8FromWide(VarToWide(path)));
}

// Finds the member behind a property that is kept as a TVariant. Call and Write both dereference
// the result in their default case without testing it, so a new property needs either an entry
// here or cases of its own in both of them; nullptr is only for members they handle themselves.
TVariant* TMailer::StoredValue(DISPID id) noexcept {
  switch (id) {
    case dispRemoteHost: return &FRemoteHost;
    case dispRecipient: return &FRecipient;
    case dispCC: return &FCC;
    case dispBCC: return &FBCC;
    case dispSubject: return &FSubject;
    case dispFromName: return &FFromName;
    case dispFromAddress: return &FFromAddress;
    case dispBodyText: return &FBodyText;
    case dispSMTPLog: return &FSMTPLog;
    case dispEncoding: return &FEncoding;
    case dispPriority: return &FPriority;
    case dispUserName: return &FUserName;
    case dispCharSet: return &FCharSet;
    case dispHTMLBody: return &FHTMLBody;
    case dispReplyTo: return &FReplyTo;
    case dispDsnNotify: return &FDsnNotify;
    case dispDsnReturn: return &FDsnReturn;
    case dispDsnEnvelopeId: return &FDsnEnvelopeId;
    case dispCertificateFingerprint: return &FCertificateFingerprint;
    case dispHeloName: return &FHeloName;
    case dispClientCertificate: return &FClientCertificate;
    case dispOAuthProvider: return &FOAuthProvider;
    case dispOAuthTenant: return &FOAuthTenant;
    case dispOAuthClientId: return &FOAuthClientId;
    case dispOAuthCertificate: return &FOAuthCertificate;
    case dispOAuthServiceAccount: return &FOAuthServiceAccount;
    case dispOAuthRefreshTokenFile: return &FOAuthRefreshTokenFile;
    case dispOAuthTokenUrl: return &FOAuthTokenUrl;
    case dispOAuthScope: return &FOAuthScope;
    case dispCAFile: return &FCAFile;
    case dispCredentialName: return &FCredentialName;
    default: return nullptr;
  }
}

// Serves property reads and method calls alike. Arguments are indexed without a check of their
// number, which rests on the counts in kMembers: one for AddAttachment, AddInlineImage and
// SaveMessage, two for AddHeader. A method that raises never gets as far as its result.
TVariant TMailer::Call(const TMemberInfo& member, std::span<const VARIANT* const> arguments) {
  switch (member.DispId) {
    case dispSendMail: return TVariant::Boolean(SendMail() ? VARIANT_TRUE : VARIANT_FALSE);
    case dispClearAttachments: ClearAttachments(); return TVariant::Boolean(kMethodDone);
    case dispAddAttachment: AddAttachment(*arguments[0]); return TVariant::Boolean(kMethodDone);
    case dispUrgent: return ReadUrgent(FUrgent);
    case dispLastError: return TVariant::Text(FLastError);
    case dispSecurity: return TVariant::Text(std::string(SecurityName(FSecurity)));
    case dispIgnoreCertificateErrors: return ReadFlag(FIgnoreCertificateErrors);
    case dispPassword:
    case dispAccessToken:
    case dispOAuthClientSecret: return TVariant::Text("");
    case dispAllowPlainTextLogin: return ReadFlag(FAllowPlainTextLogin);
    case dispFailedAttachments: return TVariant::Text(FailedAttachments());
    case dispRequireAttachments: return ReadFlag(FRequireAttachments);
    case dispAddInlineImage: return TVariant::Text(AddInlineImage(*arguments[0]));
    case dispAddHeader: AddHeader(*arguments[0], *arguments[1]); return TVariant::Boolean(kMethodDone);
    case dispClearHeaders: ClearHeaders(); return TVariant::Boolean(kMethodDone);
    case dispSaveMessage: return TVariant::Boolean(SaveMessage(*arguments[0]) ? VARIANT_TRUE : VARIANT_FALSE);
    case dispTimeout: return TVariant::Integer(FTimeout);
    case dispAllowRefusedRecipients: return ReadFlag(FAllowRefusedRecipients);
    case dispRefusedRecipients: return TVariant::Text(RefusedRecipients());
    case dispKeepConnection: return ReadFlag(FKeepConnection);
    case dispDisconnect: Disconnect(); return TVariant::Boolean(kMethodDone);
    case dispRequireTLS: return ReadFlag(FRequireTLS);
    // Properties without a case of their own are answered with a copy of the stored value, in the
    // type it was stored in.
    default: return *StoredValue(member.DispId);
  }
}

// Each case finishes converting and judging before it assigns, so a value that raises leaves the
// old setting in place. Apart from KeepConnection, nothing here reaches the component; the next
// CopyValuesIntoComponent carries the change over.
void TMailer::Write(const TMemberInfo& member, const VARIANT& value) {
  switch (member.DispId) {
    case dispEncoding: WriteEncoding(FEncoding, value); break;
    case dispPriority: WritePriority(FPriority, value); break;
    case dispUrgent: WriteUrgent(FUrgent, value); break;
    case dispSecurity: FSecurity = SecurityOf(value); break;
    case dispIgnoreCertificateErrors: WriteFlag(FIgnoreCertificateErrors, value); break;
    case dispPassword: FPassword = TSecret(Utf8FromWide(VarToWide(value))); break;
    case dispAccessToken: FAccessToken = TSecret(Utf8FromWide(VarToWide(value))); break;
    case dispOAuthClientSecret: FOAuthClientSecret = TSecret(Utf8FromWide(VarToWide(value))); break;
    case dispOAuthProvider: WriteOAuthProvider(FOAuthProvider, value); break;
    case dispAllowPlainTextLogin: WriteFlag(FAllowPlainTextLogin, value); break;
    case dispRequireAttachments: WriteFlag(FRequireAttachments, value); break;
    case dispAllowRefusedRecipients: WriteFlag(FAllowRefusedRecipients, value); break;
    case dispKeepConnection:
      WriteFlag(FKeepConnection, value);
      // Off ends a kept connection now; during a SendMail the session's end does.
      if (!FKeepConnection && !FSending) FSMTP->SetKeepConnection(false);
      break;
    case dispCharSet: WriteCharSet(FCharSet, value); break;
    case dispTimeout: FTimeout = TimeoutOf(value); break;
    case dispDsnNotify: WriteDsnNotify(FDsnNotify, value); break;
    case dispDsnReturn: WriteDsnReturn(FDsnReturn, value); break;
    case dispRequireTLS: WriteFlag(FRequireTLS, value); break;
    case dispCertificateFingerprint: WriteCertificateFingerprint(FCertificateFingerprint, value); break;
    case dispHeloName: WriteHeloName(FHeloName, value); break;
    // Plain text properties are stored unconverted, so one that cannot become text is noticed only
    // when a send or save converts it.
    default: WriteTextProperty(*StoredValue(member.DispId), value); break;
  }
}

}  // namespace smtpqel
