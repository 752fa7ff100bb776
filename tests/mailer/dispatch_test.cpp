// The dispatch interface: name lookup, the kinds of call script engines use,
// argument counts, named arguments, results and the exception report.
#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "DispatchCalls.h"
#include "ServerLibrary.h"
#include "automation/AutoObject.h"

using namespace mailer_test;

namespace {

// The expected DispID of each name. Clients may store these numbers instead of looking names up,
// so changing one breaks them even when the name stays. The order of the rows does not matter, and
// the other tests use some of the numbers directly, such as 4 for RemoteHost.
const struct {
  const wchar_t* Name;
  DISPID Id;
} kMembers[] = {
    {L"SendMail", 1},  {L"ClearAttachments", 2}, {L"AddAttachment", 3}, {L"RemoteHost", 4},
    {L"Recipient", 5}, {L"CC", 6},               {L"BCC", 7},           {L"Subject", 8},
    {L"FromName", 9},  {L"FromAddress", 10},     {L"BodyText", 11},     {L"SMTPLog", 12},
    {L"Encoding", 13}, {L"Priority", 14},        {L"Urgent", 15},       {L"LastError", 16},
    {L"FailedAttachments", 24}, {L"RequireAttachments", 25}, {L"HTMLBody", 26},
    {L"AddInlineImage", 27},    {L"ReplyTo", 28},            {L"AddHeader", 29},
    {L"ClearHeaders", 30},      {L"SaveMessage", 33},        {L"Timeout", 34},
    {L"AllowRefusedRecipients", 31}, {L"RefusedRecipients", 32}, {L"KeepConnection", 35}, {L"Disconnect", 36},
    {L"DsnNotify", 50},         {L"DsnReturn", 51},          {L"DsnEnvelopeId", 52},    {L"RequireTLS", 53},
    {L"CertificateFingerprint", 48}, {L"HeloName", 49},
    {L"ClientCertificate", 54},
    {L"OAuthProvider", 37},     {L"OAuthTenant", 38},        {L"OAuthClientId", 39},   {L"OAuthClientSecret", 40},
    {L"OAuthCertificate", 41},  {L"OAuthServiceAccount", 42}, {L"OAuthRefreshTokenFile", 43},
    {L"OAuthTokenUrl", 44},     {L"OAuthScope", 45},         {L"CAFile", 46},
    {L"CredentialName", 47},
};

// Applies change to each character, so one helper gives both the lower-case and the upper-case
// spelling of a member name.
std::wstring Cased(const wchar_t* name, std::wint_t (*change)(std::wint_t)) {
  std::wstring s(name);
  for (wchar_t& c : s) c = static_cast<wchar_t>(change(c));
  return s;
}

// An automation class of the framework without a type library.
class Untyped final : public smtpqel::TAutoObject {
 protected:
  // With no members and empty answers from the other overrides, what the test sees comes from the
  // base class alone.
  std::span<const smtpqel::TMemberInfo> Members() const noexcept override { return {}; }
  const wchar_t* ClassName() const noexcept override { return L"Untyped"; }
  smtpqel::TVariant Call(const smtpqel::TMemberInfo&, std::span<const VARIANT* const>) override { return {}; }
  void Write(const smtpqel::TMemberInfo&, const VARIANT&) override {}
};

// GoogleTest builds a new fixture for each test, so every test starts with a fresh mailer and may
// rely on the values of a new object. Nothing written in one test reaches another.
class Dispatch : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the bodies can use mailer()
  // without checking it for null.
  void SetUp() override { ASSERT_NE(mailer_.get(), nullptr); }
  IDispatch* mailer() { return mailer_.get(); }
  Ref<IDispatch> mailer_ = NewMailer();
};

}  // namespace

// The mailer's own type information is type_library_test's.
TEST(DispatchWithoutTypeLibrary, NoTypeInformation) {
  // Ref takes over the pointer without an AddRef and releases it once at the end of the test.
  Ref<IDispatch> untyped(new Untyped);
  // Starting from 99 proves that the call writes the count; with 0 an untouched variable would
  // pass as well.
  UINT count = 99;
  EXPECT_EQ(untyped->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  ITypeInfo* info = nullptr;
  EXPECT_EQ(untyped->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), E_NOTIMPL);
  void* other = nullptr;
  EXPECT_EQ(untyped->QueryInterface(IID_IProvideClassInfo, &other), E_NOINTERFACE);
  EXPECT_EQ(untyped->QueryInterface(IID_IConnectionPointContainer, &other), E_NOINTERFACE);
}

TEST_F(Dispatch, NamesMatchInAnyLetterCase) {
  for (const auto& m : kMembers) {
    EXPECT_EQ(IdOf(mailer(), m.Name), m.Id) << "as written";
    EXPECT_EQ(IdOf(mailer(), Cased(m.Name, std::towlower).c_str()), m.Id) << "lower case";
    EXPECT_EQ(IdOf(mailer(), Cased(m.Name, std::towupper).c_str()), m.Id) << "upper case";
  }
}

TEST_F(Dispatch, UnknownNamesAndTwoNames) {
  // The whole name has to match: "Send" and "Body" are mere beginnings of members, "SendMailX" is
  // longer than one, and "Sendmail " differs by its trailing blank.
  for (const wchar_t* name : {L"Send", L"SendMailX", L"", L"Body", L"Sendmail "}) {
    // The preset 123 shows that a failed lookup overwrites the id with DISPID_UNKNOWN and does not
    // leave the old value.
    DISPID id = 123;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    EXPECT_EQ(mailer()->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
  }
  // A member name with a parameter name, as a client binding named arguments asks.
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"AddAttachment"), const_cast<LPOLESTR>(L"Path")};
  DISPID ids[2] = {123, 123};
  // AddAttachment exists but its parameter name is not known, and one unknown name fails the whole
  // lookup.
  EXPECT_EQ(mailer()->GetIDsOfNames(IID_NULL, names, 2, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
}

TEST_F(Dispatch, KindsOfCallAndArgumentCounts) {
  constexpr WORD kMethod = DISPATCH_METHOD, kGet = DISPATCH_PROPERTYGET, kPut = DISPATCH_PROPERTYPUT,
                 kPutRef = DISPATCH_PROPERTYPUTREF;
  const Value path = Value::Text(L"C:\\a.txt");
  const Value host = Value::Text(L"mail.example");
  // The rows run in order on one mailer, so accepted writes and attachments stay for the rows
  // after them. No row sends mail: the call of SendMail is refused for its argument count and the
  // write to it for its kind. A read is accepted with the method flag, the get flag or both, since
  // script engines differ in what they pass. A write to a method or a read-only property is an
  // unknown member, not a wrong argument count.
  const struct {
    const char* What;
    DISPID Id;
    WORD Flags;
    std::vector<Value> Args;
    bool Named;
    HRESULT Expected;
  } cases[] = {
      {"method as VBScript", 2, kMethod | kGet, {}, false, S_OK},
      {"method as JScript", 2, kMethod, {}, false, S_OK},
      {"method read like a property", 2, kGet, {}, false, S_OK},
      {"method with one argument", 3, kMethod, {path}, false, S_OK},
      {"method with a result", 3, kMethod | kGet, {path}, false, S_OK},
      {"read as VBScript", 4, kMethod | kGet, {}, false, S_OK},
      {"read as JScript", 4, kGet, {}, false, S_OK},
      {"read called like a method", 4, kMethod, {}, false, S_OK},
      {"write", 4, kPut, {host}, true, S_OK},
      {"write by reference (VBScript Set)", 4, kPutRef, {host}, true, S_OK},
      {"write as JScript writes objects", 4, kPut | kPutRef, {host}, true, S_OK},
      {"write without the value's name", 4, kPut, {host}, false, S_OK},
      {"read of LastError", 16, kMethod | kGet, {}, false, S_OK},
      {"SendMail with an argument", 1, kMethod | kGet, {path}, false, DISP_E_BADPARAMCOUNT},
      {"ClearAttachments with an argument", 2, kMethod, {path}, false, DISP_E_BADPARAMCOUNT},
      {"AddAttachment without its argument", 3, kMethod, {}, false, DISP_E_BADPARAMCOUNT},
      {"AddAttachment with two arguments", 3, kMethod, {path, path}, false, DISP_E_BADPARAMCOUNT},
      {"read with an argument", 4, kMethod | kGet, {path}, false, DISP_E_BADPARAMCOUNT},
      {"write without a value", 4, kPut, {}, false, DISP_E_BADPARAMCOUNT},
      {"write with two values", 4, kPut, {host, host}, false, DISP_E_BADPARAMCOUNT},
      {"write to a method", 1, kPut, {host}, true, DISP_E_MEMBERNOTFOUND},
      {"write to LastError", 16, kPut, {host}, true, DISP_E_MEMBERNOTFOUND},
      {"write to FailedAttachments", 24, kPut, {host}, true, DISP_E_MEMBERNOTFOUND},
      {"write to RefusedRecipients", 32, kPut, {host}, true, DISP_E_MEMBERNOTFOUND},
      {"write to Disconnect", 36, kPut, {host}, true, DISP_E_MEMBERNOTFOUND},
      {"unknown DispID 0", 0, kMethod | kGet, {}, false, DISP_E_MEMBERNOTFOUND},
      {"unknown DispID 999", 999, kMethod | kGet, {}, false, DISP_E_MEMBERNOTFOUND},
      {"no kind of call", 4, 0, {}, false, DISP_E_MEMBERNOTFOUND},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Invoke(mailer(), c.Id, c.Flags, c.Args, c.Named).Result, c.Expected) << c.What;
}

TEST_F(Dispatch, NamedArgumentsAreRefused) {
  const Value value = Value::Text(L"x");
  DISPID named = 0;  // a parameter's DispID, not the mark of a write's value
  // A shallow copy: value still owns the string and must live until the last call below.
  VARIANT arg = value.get();
  // One argument, and that one is named: the last two numbers are the count of arguments and the
  // count of names.
  DISPPARAMS call{&arg, &named, 1, 1};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(mailer()->Invoke(3, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &call, &result, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  // A write accepts its value marked with DISPID_PROPERTYPUT or without a name, as the table above
  // shows, but not under another DispID such as 0.
  EXPECT_EQ(mailer()->Invoke(4, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &call, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS markedCall{&arg, &put, 1, 1};
  EXPECT_EQ(mailer()->Invoke(3, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &markedCall, &result, nullptr,
                             nullptr),
            DISP_E_NONAMEDARGS)
      << "the write mark is not an argument of a method";
  EXPECT_EQ(Read(mailer(), L"RemoteHost").Value, "Text ''") << "nothing was stored";
}

TEST_F(Dispatch, ResultsOfTheMethods) {
  // The standard true: a Boolean holding 1 would make VBScript's Not true as well.
  EXPECT_EQ(CallMethod(mailer(), L"ClearAttachments").Value, "Bool -1");
  // No file is created for this path, so True says that the path was taken, not that a file was
  // found.
  EXPECT_EQ(CallMethod(mailer(), L"AddAttachment", {Value::Text(L"C:\\none.txt")}).Value, "Bool -1");
  // The argument is a reference to a number: it has to be followed to the inner VARIANT, and the
  // 12 is accepted where a path is expected.
  EXPECT_EQ(CallMethod(mailer(), L"AddAttachment", {Value::ByRef(Value::I4(12))}).Value, "Bool -1");
  // A result slot may be missing when the client drops the result.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(mailer()->Invoke(2, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            S_OK);
  // A failing SendMail gives the standard false; a Null host fails before any connection.
  ASSERT_EQ(Write(mailer(), L"RemoteHost", Value::Null()).Result, S_OK);
  // The failure comes back as an ordinary False result and not as an exception; the reason is left
  // to LastError.
  EXPECT_EQ(CallMethod(mailer(), L"SendMail").Value, "Bool 0");
}

TEST_F(Dispatch, ExceptionReport) {
  // Encoding checks its value at the time of the write, so Empty raises the exception here and not
  // later in SendMail.
  const Outcome outcome = Write(mailer(), L"Encoding", Value::Empty());
  EXPECT_EQ(outcome.Result, DISP_E_EXCEPTION);
  EXPECT_EQ(outcome.Source, "TMailer");
  EXPECT_EQ(outcome.Description, "Invalid variant operation");
  // The failure has two codes: Invoke itself returns DISP_E_EXCEPTION, and the scode inside the
  // report carries E_FAIL.
  EXPECT_EQ(outcome.Code, E_FAIL);
  EXPECT_EQ(outcome.WCode, 0) << "script engines read the number from scode only when wCode is 0";

  // Null has no text form, so it is refused, while the number 12 was accepted as a path in the
  // test before.
  const Outcome addNull = CallMethod(mailer(), L"AddAttachment", {Value::Null()});
  EXPECT_EQ(addNull.Result, DISP_E_EXCEPTION);
  EXPECT_EQ(addNull.Description, "Invalid variant type conversion");

  // Without a report to fill, the call still says an exception happened.
  const Value empty = Value::Empty();
  VARIANT arg = empty.get();
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS write{&arg, &put, 1, 1};
  // Member 13 is Encoding. The call repeats the failing write of Empty with a null report pointer,
  // which the object must not write through.
  EXPECT_EQ(mailer()->Invoke(13, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &write, nullptr, nullptr, nullptr),
            DISP_E_EXCEPTION);
  // 1 is the value of a new object, and both writes above were refused.
  EXPECT_EQ(Read(mailer(), L"Encoding").Value, "I4 1") << "the object stays usable and unchanged";
}

TEST_F(Dispatch, LastErrorFollowsSendMail) {
  EXPECT_EQ(Read(mailer(), L"LastError").Value, "Text ''") << "a new object";
  // The write of Null succeeds because Recipient is not converted yet. The conversion fails inside
  // SendMail, which answers False and leaves the text in LastError.
  ASSERT_EQ(Write(mailer(), L"Recipient", Value::Null()).Result, S_OK);
  EXPECT_EQ(CallMethod(mailer(), L"SendMail").Value, "Bool 0");
  EXPECT_EQ(Read(mailer(), L"LastError").Value, "Text 'Invalid variant type conversion'");
}

TEST_F(Dispatch, AttachmentMembersOfANewObjectAndTheirWrites) {
  EXPECT_EQ(Read(mailer(), L"FailedAttachments").Value, "Text ''");
  EXPECT_EQ(Read(mailer(), L"RequireAttachments").Value, "Bool 0");
  // Values are converted to a Boolean on the write, so what is read back is -1 or 0 and not what
  // was written: 7 comes back as -1, and the text "True" does too.
  const struct {
    const char* What;
    Value Written;
    std::string ReadBack;
  } cases[] = {
      {"True", Value::Bool(true), "Bool -1"},
      {"False", Value::Bool(false), "Bool 0"},
      {"a nonzero number", Value::I4(7), "Bool -1"},
      {"text true", Value::Text(L"True"), "Bool -1"},
      {"zero", Value::I4(0), "Bool 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Write(mailer(), L"RequireAttachments", c.Written).Result, S_OK) << c.What;
    EXPECT_EQ(Read(mailer(), L"RequireAttachments").Value, c.ReadBack) << c.What;
  }
  // Set to True first, because an unchanged True can be told from the False of a new object after
  // the refused write.
  ASSERT_EQ(Write(mailer(), L"RequireAttachments", Value::Bool(true)).Result, S_OK);
  EXPECT_EQ(Write(mailer(), L"RequireAttachments", Value::Text(L"perhaps")).Result, DISP_E_EXCEPTION);
  EXPECT_EQ(Read(mailer(), L"RequireAttachments").Value, "Bool -1") << "a refused write changes nothing";
}

TEST_F(Dispatch, MessageMembersOfANewObject) {
  EXPECT_EQ(Read(mailer(), L"HTMLBody").Value, "Text ''");
  EXPECT_EQ(Read(mailer(), L"ReplyTo").Value, "Text ''");
  // The default time-out is 60 seconds, given as a 4-byte integer; the writes in the next tests
  // come back in the same type whatever type was written.
  EXPECT_EQ(Read(mailer(), L"Timeout").Value, "I4 60");
  ASSERT_EQ(Write(mailer(), L"HTMLBody", Value::Text(L"<p>x</p>")).Result, S_OK);
  EXPECT_EQ(Read(mailer(), L"HTMLBody").Value, "Text '<p>x</p>'");
  // The text with its '|' comes back as written, not split into a name and an address.
  ASSERT_EQ(Write(mailer(), L"ReplyTo", Value::Text(L"Help|help@x")).Result, S_OK);
  EXPECT_EQ(Read(mailer(), L"ReplyTo").Value, "Text 'Help|help@x'");
}

TEST_F(Dispatch, TimeoutTakesWholeSecondsAboveZero) {
  // The value must be whole, not merely convertible: 2.0 gives 2, but 2.5 is refused and not
  // rounded. True counts as the number -1 and so fails the same way as a negative number. Text is
  // accepted when it reads as a number, as "45" does.
  const struct {
    const char* What;
    Value Written;
    std::string ReadBack;  // "" when the write is refused
  } cases[] = {
      {"an integer", Value::I4(5), "I4 5"},
      {"a short", Value::I2(30), "I4 30"},
      {"a whole double", Value::R8(2.0), "I4 2"},
      {"numeric text", Value::Text(L"45"), "I4 45"},
      {"zero", Value::I4(0), ""},
      {"negative", Value::I4(-1), ""},
      {"a fraction", Value::R8(2.5), ""},
      {"True (-1)", Value::Bool(true), ""},
      {"text that is no number", Value::Text(L"soon"), ""},
      {"Null", Value::Null(), ""},
      {"Empty", Value::Empty(), ""},
  };
  for (const auto& c : cases) {
    // Each row starts from 7, which no row expects as its own result, so a value left over from
    // the row before cannot pass for a successful write.
    ASSERT_EQ(Write(mailer(), L"Timeout", Value::I4(7)).Result, S_OK);
    const Outcome outcome = Write(mailer(), L"Timeout", c.Written);
    // An empty ReadBack marks a refused row. All refusals share one message, also for Null and for
    // text that is no number, where a plain conversion error might be expected.
    if (c.ReadBack.empty()) {
      EXPECT_EQ(outcome.Result, DISP_E_EXCEPTION) << c.What;
      EXPECT_EQ(outcome.Description, "Timeout must be a whole number of seconds greater than 0") << c.What;
      EXPECT_EQ(Read(mailer(), L"Timeout").Value, "I4 7") << c.What << ": a refused write changes nothing";
    } else {
      EXPECT_EQ(outcome.Result, S_OK) << c.What;
      EXPECT_EQ(Read(mailer(), L"Timeout").Value, c.ReadBack) << c.What;
    }
  }
}

TEST_F(Dispatch, AddHeaderRefusesWhatTheRulesForbidAndNamesTheHeader) {
  // A header of the caller's own is accepted, which shows that the refusals below come from the
  // rows' names and values.
  EXPECT_EQ(CallMethod(mailer(), L"AddHeader", {Value::Text(L"X-Campaign"), Value::Text(L"spring")}).Value, "Bool -1");
  // Each row breaks one rule: the first two names belong to the component, the third holds a
  // blank, and the value of the fourth holds a line break. Written out as it stands, "a\r\nBcc:
  // c@x" would end the X-Note line and begin a Bcc header. The message shows the blank as \x20 so
  // that it can be seen.
  const struct {
    const wchar_t* Name;
    const wchar_t* Value;
    std::string Description;
  } cases[] = {
      {L"Subject", L"x", "Header 'Subject' is written by the component itself and cannot be added"},
      {L"Content-Type", L"text/html", "Header 'Content-Type' is written by the component itself and cannot be added"},
      {L"X Campaign", L"x", "Header 'X\\x20Campaign': a name is printable ASCII without ':' or blanks"},
      {L"X-Note", L"a\r\nBcc: c@x", "Header 'X-Note': the value holds a line break or a NUL character"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = CallMethod(mailer(), L"AddHeader", {Value::Text(c.Name), Value::Text(c.Value)});
    EXPECT_EQ(outcome.Result, DISP_E_EXCEPTION) << c.Description;
    EXPECT_EQ(outcome.Description, c.Description);
  }
  EXPECT_EQ(CallMethod(mailer(), L"ClearHeaders").Value, "Bool -1");
}

TEST_F(Dispatch, AddInlineImageAnswersTheContentId) {
  // The answer is the Content-ID, taken from the last part of the path, which an HTML body can
  // refer to as cid:logo.png.
  EXPECT_EQ(CallMethod(mailer(), L"AddInlineImage", {Value::Text(L"C:\\images\\logo.png")}).Value, "Text 'logo.png'");
  // The folder differs but the file name is the same, so both images would get one Content-ID and
  // the second is refused.
  const Outcome again = CallMethod(mailer(), L"AddInlineImage", {Value::Text(L"D:\\other\\logo.png")});
  EXPECT_EQ(again.Result, DISP_E_EXCEPTION);
  EXPECT_EQ(again.Description, "An inline image with the Content-ID 'logo.png' is already added");
  // ClearAttachments also forgets the inline images.
  EXPECT_EQ(CallMethod(mailer(), L"ClearAttachments").Value, "Bool -1");
  // The path refused above is accepted now, so the Content-ID was released together with the
  // image.
  EXPECT_EQ(CallMethod(mailer(), L"AddInlineImage", {Value::Text(L"D:\\other\\logo.png")}).Value, "Text 'logo.png'");
}
TEST_F(Dispatch, ConnectionAndRecipientMembersOfANewObject) {
  EXPECT_EQ(Read(mailer(), L"AllowRefusedRecipients").Value, "Bool 0");
  EXPECT_EQ(Read(mailer(), L"RefusedRecipients").Value, "Text ''");
  EXPECT_EQ(Read(mailer(), L"KeepConnection").Value, "Bool 0");
  // Nothing kept: Disconnect has nothing to end and still answers True.
  EXPECT_EQ(CallMethod(mailer(), L"Disconnect").Value, "Bool -1");
  for (const wchar_t* flag : {L"AllowRefusedRecipients", L"KeepConnection"}) {
    // 3 is stored as a Boolean, not as a number, and reads back as -1. Writing False afterwards
    // shows that the flag can be switched off again.
    ASSERT_EQ(Write(mailer(), flag, Value::I4(3)).Result, S_OK);
    EXPECT_EQ(Read(mailer(), flag).Value, "Bool -1");
    ASSERT_EQ(Write(mailer(), flag, Value::Bool(false)).Result, S_OK);
    EXPECT_EQ(Read(mailer(), flag).Value, "Bool 0");
  }
}

TEST_F(Dispatch, DeliveryMembersOfANewObjectAndTheirWrites) {
  EXPECT_EQ(Read(mailer(), L"DsnNotify").Value, "Text ''");
  EXPECT_EQ(Read(mailer(), L"DsnReturn").Value, "Text ''");
  EXPECT_EQ(Read(mailer(), L"DsnEnvelopeId").Value, "Text ''");
  EXPECT_EQ(Read(mailer(), L"RequireTLS").Value, "Bool 0");
  // The blank and the plus sign come back as written: the property shows the caller's text, not an
  // encoded form of it.
  ASSERT_EQ(Write(mailer(), L"DsnEnvelopeId", Value::Text(L"job 7+8")).Result, S_OK);
  EXPECT_EQ(Read(mailer(), L"DsnEnvelopeId").Value, "Text 'job 7+8'");
  // RequireTLS follows the same conversion as the other flags, so any nonzero number such as 3
  // turns it on.
  ASSERT_EQ(Write(mailer(), L"RequireTLS", Value::I4(3)).Result, S_OK);
  EXPECT_EQ(Read(mailer(), L"RequireTLS").Value, "Bool -1");
  ASSERT_EQ(Write(mailer(), L"RequireTLS", Value::Bool(false)).Result, S_OK);
  EXPECT_EQ(Read(mailer(), L"RequireTLS").Value, "Bool 0");
}

// CertificateFingerprint and HeloName take "" (a new object's value: no pin,
// the classic EHLO name) or what the component can use, and refuse the rest
// with the reason, keeping the value they had.
TEST_F(Dispatch, IdentityMembersOfANewObjectAndTheirWrites) {
  EXPECT_EQ(Read(mailer(), L"CertificateFingerprint").Value, "Text ''");
  EXPECT_EQ(Read(mailer(), L"HeloName").Value, "Text ''");
  // 32 pairs of digits make the 64 that SHA-256 needs. The prefix is in lower case, which is
  // accepted, and the text is read back in the spelling it was written in.
  const wchar_t* pin = L"sha256:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff";
  ASSERT_EQ(Write(mailer(), L"CertificateFingerprint", Value::Text(pin)).Result, S_OK);
  EXPECT_EQ(Read(mailer(), L"CertificateFingerprint").Value,
            "Text 'sha256:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff'");
  // The first has no prefix, the second names another hash, and the third has too few characters,
  // none of them hexadecimal. One message covers the three.
  for (const wchar_t* refused : {L"00112233", L"SHA1:0011223344556677889900112233445566778899", L"SHA256:zz"}) {
    const Outcome write = Write(mailer(), L"CertificateFingerprint", Value::Text(refused));
    EXPECT_EQ(write.Result, DISP_E_EXCEPTION);
    EXPECT_EQ(write.Description,
              "CertificateFingerprint must be empty or SHA256: followed by 64 hexadecimal digits (colons between pairs allowed)");
  }
  // The first 13 characters are "Text '" and "sha256:", enough to show that the pin written at the
  // start survived the three refusals.
  EXPECT_EQ(Read(mailer(), L"CertificateFingerprint").Value.substr(0, 13), "Text 'sha256:");
  // Empty text is a valid value here, and it is the way to remove a pin again.
  ASSERT_EQ(Write(mailer(), L"CertificateFingerprint", Value::Text(L"")).Result, S_OK);
  EXPECT_EQ(Read(mailer(), L"CertificateFingerprint").Value, "Text ''");

  // An address is accepted in brackets, with the IPv6: tag before an IPv6 one.
  ASSERT_EQ(Write(mailer(), L"HeloName", Value::Text(L"[IPv6:2001:db8::1]")).Result, S_OK);
  EXPECT_EQ(Read(mailer(), L"HeloName").Value, "Text '[IPv6:2001:db8::1]'");
  const Outcome blank = Write(mailer(), L"HeloName", Value::Text(L"my host"));
  EXPECT_EQ(blank.Result, DISP_E_EXCEPTION);
  EXPECT_EQ(blank.Description,
            "HeloName: 'my host' is no host name: only letters, digits and hyphens in labels separated by dots");
  // Digits and dots alone would fit the rule for host names, so a bare address gets its own
  // message, which shows the bracketed form to use.
  const Outcome bare = Write(mailer(), L"HeloName", Value::Text(L"192.0.2.1"));
  EXPECT_EQ(bare.Description, "HeloName: an address as EHLO name goes in brackets: [192.0.2.1]");
  // Still the name from the first write: neither refused value replaced it or cleared it.
  EXPECT_EQ(Read(mailer(), L"HeloName").Value, "Text '[IPv6:2001:db8::1]'");
}
