// The property rules driven through Invoke with the VARIANTs script engines
// pass: what a new object holds, what each write stores and reads back, and
// which writes raise (leaving the previous value in place).
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "DispatchCalls.h"
#include "ServerLibrary.h"

using namespace mailer_test;

namespace {

// Both the initial-value test and the storing test walk this list, so a name added here must start
// as empty text (or be exempted the way CC and BCC are) and must also accept a value of any type
// unchanged.
const wchar_t* const kTextProperties[] = {L"RemoteHost", L"Recipient", L"CC",       L"BCC",    L"Subject",
                                          L"FromName",   L"FromAddress", L"BodyText", L"SMTPLog"};

// GoogleTest builds a new fixture for each TEST_F, so no test sees what another wrote. Within one
// test the same mailer serves all the cases, and what one case leaves behind is still there for
// the next; that is why a case sets its own starting value.
class Properties : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies can use mailer()
  // without a null check of their own.
  void SetUp() override { ASSERT_NE(mailer_.get(), nullptr); }
  IDispatch* mailer() { return mailer_.get(); }
  Ref<IDispatch> mailer_ = NewMailer();
};

// One write and its expected outcome. Before goes through the property's own rules like any other
// write, so it need not read back as given: for Encoding, a Before of 2 leaves 1 and a Before of 1
// leaves 0. ReadBack of a refused write therefore has to name what Before left, not Before itself.
struct WriteCase {
  const wchar_t* Property;
  Value Before;          // written first, to show what an ignored or failed write keeps
  Value Written;
  std::string ReadBack;  // Describe() of the value read afterwards
  std::string Error;     // the exception report's description; empty: none
};

// Runs one case in three steps: set the starting value, do the write under test, read the property
// back. ASSERT_EQ returns from this function alone, so a starting value that is refused ends this
// case while the caller's loop goes on to the next.
void Check(IDispatch* mailer, const WriteCase& c) {
  // Copies the name one wchar_t at a time into chars, which is enough for the ASCII property names
  // and serves the failure messages alone.
  const std::string what = "writing " + Describe(c.Written.get()) + " to " +
                           std::string(c.Property, c.Property + wcslen(c.Property));
  ASSERT_EQ(Write(mailer, c.Property, c.Before).Result, S_OK) << what;
  const Outcome outcome = Write(mailer, c.Property, c.Written);
  if (c.Error.empty()) {
    EXPECT_EQ(outcome.Result, S_OK) << what;
  } else {
    // A refused write has to arrive the way a script engine expects it: DISP_E_EXCEPTION as the
    // result, with the text, source and code in the exception report.
    EXPECT_EQ(outcome.Result, DISP_E_EXCEPTION) << what;
    EXPECT_EQ(outcome.Description, c.Error) << what;
    EXPECT_EQ(outcome.Source, "TMailer") << what;
    EXPECT_EQ(outcome.Code, E_FAIL) << what;
  }
  // Read after both branches, so a refused write is also checked for having left the earlier value
  // alone.
  EXPECT_EQ(Read(mailer, c.Property).Value, c.ReadBack) << what;
}

// In the cases below, this text answers an Empty or an object where a number is needed. The
// conversion text answers words that are not a number or a Boolean, and Null where Urgent or
// Security cannot take it.
constexpr const char* kOperation = "Invalid variant operation";
constexpr const char* kConversion = "Invalid variant type conversion";

}  // namespace

TEST_F(Properties, ValuesOfANewObject) {
  for (const wchar_t* name : kTextProperties) {
    // CC and BCC start as an Empty variant and the others as a zero-length string. Read reports
    // the variant's type along with its value, so the two are told apart here.
    const bool empty = std::wstring(name) == L"CC" || std::wstring(name) == L"BCC";
    EXPECT_EQ(Read(mailer(), name).Value, empty ? "Empty" : "Text ''");
  }
  EXPECT_EQ(Read(mailer(), L"Encoding").Value, "I4 1");
  EXPECT_EQ(Read(mailer(), L"Priority").Value, "I4 1");
  EXPECT_EQ(Read(mailer(), L"Urgent").Value, "Bool 0");
  EXPECT_EQ(Read(mailer(), L"LastError").Value, "Text ''");
  EXPECT_EQ(Read(mailer(), L"CharSet").Value, "Text 'auto'");
}

TEST_F(Properties, CharSetTakesFourNamesInAnyCaseAndRefusesTheRest) {
  constexpr const char* kRefused = "CharSet must be auto, us-ascii, iso-8859-1 or utf-8";
  // Refused writes start from utf-8, so that finding it afterwards proves nothing was stored. The
  // case that writes uTf-8 starts from auto instead, because otherwise a write that did nothing
  // would look the same.
  const Value start = Value::Text(L"utf-8");
  const WriteCase cases[] = {
      {L"CharSet", start, Value::Text(L"AUTO"), "Text 'auto'", ""},
      {L"CharSet", start, Value::Text(L"US-ASCII"), "Text 'us-ascii'", ""},
      {L"CharSet", start, Value::Text(L"Iso-8859-1"), "Text 'iso-8859-1'", ""},
      {L"CharSet", Value::Text(L"auto"), Value::Text(L"uTf-8"), "Text 'utf-8'", ""},
      {L"CharSet", start, Value::ByRef(Value::Text(L"auto")), "Text 'auto'", ""},
      {L"CharSet", start, Value::Text(L"utf8"), "Text 'utf-8'", kRefused},
      {L"CharSet", start, Value::Text(L" auto"), "Text 'utf-8'", kRefused},
      {L"CharSet", start, Value::Text(L"windows-1252"), "Text 'utf-8'", kRefused},
      {L"CharSet", start, Value::Text(L""), "Text 'utf-8'", kRefused},
      {L"CharSet", start, Value::Text(L"\u00e4uto"), "Text 'utf-8'", kRefused},
      {L"CharSet", start, Value::I4(1), "Text 'utf-8'", kRefused},
      {L"CharSet", start, Value::Null(), "Text 'utf-8'", kRefused},
      {L"CharSet", start, Value::Empty(), "Text 'utf-8'", kRefused},
  };
  for (const WriteCase& c : cases) Check(mailer(), c);
}

TEST_F(Properties, DsnNotifyAndDsnReturnTakeTheirWordsInAnyCaseAndRefuseTheRest) {
  constexpr const char* kNotify = "DsnNotify must be empty, never, or any of success, failure and delay joined by commas";
  constexpr const char* kReturn = "DsnReturn must be empty, full or headers";
  // The starting words differ from what the accepted writes leave, so a write that was silently
  // dropped would show. Empty text clears either property, and an Empty variant clears DsnNotify,
  // whereas CharSet refuses both.
  const Value failure = Value::Text(L"failure");
  const Value full = Value::Text(L"full");
  const WriteCase cases[] = {
      {L"DsnNotify", failure, Value::Text(L"NEVER"), "Text 'never'", ""},
      {L"DsnNotify", failure, Value::Text(L"Success,Delay"), "Text 'success,delay'", ""},
      {L"DsnNotify", failure, Value::Text(L""), "Text ''", ""},
      {L"DsnNotify", failure, Value::Empty(), "Text ''", ""},
      {L"DsnNotify", failure, Value::ByRef(Value::Text(L"delay")), "Text 'delay'", ""},
      {L"DsnNotify", failure, Value::Text(L"never,delay"), "Text 'failure'", kNotify},
      {L"DsnNotify", failure, Value::Text(L"success;failure"), "Text 'failure'", kNotify},
      {L"DsnNotify", failure, Value::Text(L"d\u00e9lay"), "Text 'failure'", kNotify},
      {L"DsnNotify", failure, Value::I4(1), "Text 'failure'", kNotify},
      {L"DsnReturn", full, Value::Text(L"HEADERS"), "Text 'headers'", ""},
      {L"DsnReturn", full, Value::Text(L""), "Text ''", ""},
      {L"DsnReturn", full, Value::Text(L"hdrs"), "Text 'full'", kReturn},
      {L"DsnReturn", full, Value::Null(), "Text 'full'", kReturn},
  };
  for (const WriteCase& c : cases) Check(mailer(), c);
}

TEST_F(Properties, OAuthProviderTakesItsNamesInAnyCaseAndTheClientSecretReadsBackEmpty) {
  constexpr const char* kRefused = "OAuthProvider must be microsoft, google or empty";
  const Value google = Value::Text(L"google");
  const WriteCase cases[] = {
      {L"OAuthProvider", google, Value::Text(L"Microsoft"), "Text 'microsoft'", ""},
      {L"OAuthProvider", google, Value::Text(L"GOOGLE"), "Text 'google'", ""},
      {L"OAuthProvider", google, Value::Text(L""), "Text ''", ""},
      {L"OAuthProvider", google, Value::ByRef(Value::Text(L"microsoft")), "Text 'microsoft'", ""},
      {L"OAuthProvider", google, Value::Text(L"azure"), "Text 'google'", kRefused},
      {L"OAuthProvider", google, Value::Text(L"micros\u00f6ft"), "Text 'google'", kRefused},
      {L"OAuthProvider", google, Value::I4(1), "Text 'google'", kRefused},
      {L"OAuthProvider", google, Value::Null(), "Text 'google'", kRefused},
  };
  for (const WriteCase& c : cases) Check(mailer(), c);
  // The secret reads as empty text before and after the write, so the S_OK of the write is the one
  // sign a caller gets that it was taken.
  EXPECT_EQ(Read(mailer(), L"OAuthClientSecret").Value, "Text ''");
  ASSERT_EQ(Write(mailer(), L"OAuthClientSecret", Value::Text(L"s3cret")).Result, S_OK);
  EXPECT_EQ(Read(mailer(), L"OAuthClientSecret").Value, "Text ''");
  // These take the text as it stands: the same path is written to all of them, even those that
  // hold no path, and comes back with its backslashes intact.
  for (const wchar_t* name : {L"OAuthTenant", L"OAuthClientId", L"OAuthCertificate", L"OAuthServiceAccount",
                              L"OAuthRefreshTokenFile", L"OAuthTokenUrl", L"OAuthScope", L"CAFile"}) {
    EXPECT_EQ(Read(mailer(), name).Value, "Text ''");
    ASSERT_EQ(Write(mailer(), name, Value::Text(L"C:\\keys\\x.pem")).Result, S_OK);
    EXPECT_EQ(Read(mailer(), name).Value, "Text 'C:\\keys\\x.pem'");
  }
}

// The variant is kept with its type, not turned into text: an I2 of 5 reads back as I2 5, and Null
// and Empty stay distinct.
TEST_F(Properties, TextPropertiesStoreWhatTheyAreGiven) {
  for (const wchar_t* name : kTextProperties) {
    const WriteCase cases[] = {
        {name, Value::Text(L"old"), Value::Text(L"a@b|c"), "Text 'a@b|c'", ""},
        {name, Value::Text(L"old"), Value::I2(5), "I2 5", ""},
        {name, Value::Text(L"old"), Value::R8(2.5), "R8 2.5", ""},
        {name, Value::Text(L"old"), Value::Null(), "Null", ""},
        {name, Value::Text(L"old"), Value::Empty(), "Empty", ""},
        {name, Value::Text(L"old"), Value::Bool(true), "Bool -1", ""},
        // A VBScript variable: the value it refers to is stored, not the reference.
        {name, Value::Text(L"old"), Value::ByRef(Value::Text(L"var")), "Text 'var'", ""},
        {name, Value::Text(L"old"), Value::ByRef(Value::I4(70000)), "I4 70000", ""},
    };
    for (const WriteCase& c : cases) Check(mailer(), c);
  }
}

// The write compares its value with 1 and keeps the result as a code: equal gives 0, anything else
// that can be compared gives 1. Currency counts ten-thousandths, so Currency(10000) is 1 and gives
// 0, while 1.5 gives 1. Null counts as not equal and raises nothing; Empty raises.
TEST_F(Properties, EncodingStoresTheCodeNotTheValue) {
  const Value start = Value::I4(2);  // leaves code 1
  const WriteCase cases[] = {
      {L"Encoding", start, Value::I2(1), "I4 0", ""},
      {L"Encoding", start, Value::I4(1), "I4 0", ""},
      {L"Encoding", start, Value::R8(1.0), "I4 0", ""},
      {L"Encoding", start, Value::Text(L"1"), "I4 0", ""},
      {L"Encoding", start, Value::Currency(10000), "I4 0", ""},
      {L"Encoding", start, Value::Date(1.0), "I4 0", ""},
      {L"Encoding", start, Value::ByRef(Value::I2(1)), "I4 0", ""},
      {L"Encoding", Value::I4(1), Value::I4(2), "I4 1", ""},
      {L"Encoding", Value::I4(1), Value::I4(0), "I4 1", ""},
      {L"Encoding", Value::I4(1), Value::R8(1.5), "I4 1", ""},
      {L"Encoding", Value::I4(1), Value::Null(), "I4 1", ""},
      {L"Encoding", Value::I4(1), Value::Bool(true), "I4 1", ""},  // true is -1
      {L"Encoding", Value::I4(1), Value::Bool(false), "I4 1", ""},
      {L"Encoding", Value::I4(1), Value::Text(L"2"), "I4 1", ""},
      {L"Encoding", Value::I4(1), Value::Empty(), "I4 0", kOperation},
      {L"Encoding", Value::I4(1), Value::ByRef(Value::Empty()), "I4 0", kOperation},
      {L"Encoding", Value::I4(1), Value::Text(L"one"), "I4 0", kConversion},
      {L"Encoding", start, Value::Text(L""), "I4 1", kConversion},
  };
  for (const WriteCase& c : cases) Check(mailer(), c);
}

// Reading and writing back is not neutral for this property: a new object reads 1, and writing
// that 1 stores code 0. A script that saves and restores the value changes the setting.
TEST_F(Properties, EncodingWrittenBackAsReadSelectsUuencode) {
  const Outcome initial = Read(mailer(), L"Encoding");
  ASSERT_EQ(initial.Value, "I4 1");
  ASSERT_EQ(Write(mailer(), L"Encoding", Value::I4(1)).Result, S_OK);
  EXPECT_EQ(Read(mailer(), L"Encoding").Value, "I4 0");
}

// The range is tested on the numeric value, but the variant itself is stored. Currency(45000) is
// 4.5 and is kept as Currency; 0.5 and 5.5 fall just outside. True is -1 and False is 0, so both
// are ignored. NaN compares false with everything, so the rule must ask whether the value lies
// inside the range; asking whether it lies outside would let NaN through.
TEST_F(Properties, PriorityKeepsValuesFromOneToFive) {
  const Value start = Value::I4(3);
  const WriteCase cases[] = {
      {L"Priority", start, Value::I4(5), "I4 5", ""},
      {L"Priority", start, Value::I2(1), "I2 1", ""},  // the client's kind is kept
      {L"Priority", start, Value::R8(2.5), "R8 2.5", ""},
      {L"Priority", start, Value::Text(L"4"), "Text '4'", ""},
      {L"Priority", start, Value::Currency(45000), "Currency 45000", ""},
      {L"Priority", start, Value::ByRef(Value::I2(2)), "I2 2", ""},
      {L"Priority", start, Value::I4(0), "I4 3", ""},  // ignored, no error
      {L"Priority", start, Value::I4(6), "I4 3", ""},
      {L"Priority", start, Value::R8(5.5), "I4 3", ""},
      {L"Priority", start, Value::R8(0.5), "I4 3", ""},
      {L"Priority", start, Value::Null(), "I4 3", ""},
      {L"Priority", start, Value::Bool(true), "I4 3", ""},
      {L"Priority", start, Value::Bool(false), "I4 3", ""},
      {L"Priority", start, Value::Text(L"9"), "I4 3", ""},
      {L"Priority", start, Value::R8(std::numeric_limits<double>::quiet_NaN()), "I4 3", ""},
      {L"Priority", start, Value::Empty(), "I4 3", kOperation},
      {L"Priority", start, Value::Text(L"high"), "I4 3", kConversion},
      {L"Priority", start, Value::Object(mailer()), "I4 3", kOperation},
  };
  for (const WriteCase& c : cases) Check(mailer(), c);
}

// Any nonzero number becomes True, read back as -1, the standard VARIANT_TRUE. The 0.5 case shows
// that the value is not cut to an integer first, which would make it False. Empty counts as False
// here, though Encoding and Priority raise on it.
TEST_F(Properties, UrgentReadsBackAsAStandardBoolean) {
  const WriteCase cases[] = {
      {L"Urgent", Value::I4(0), Value::I4(1), "Bool -1", ""},
      {L"Urgent", Value::I4(0), Value::I4(-1), "Bool -1", ""},
      {L"Urgent", Value::I4(0), Value::I2(2), "Bool -1", ""},
      {L"Urgent", Value::I4(0), Value::R8(0.5), "Bool -1", ""},
      {L"Urgent", Value::I4(0), Value::Bool(true), "Bool -1", ""},
      {L"Urgent", Value::I4(0), Value::Text(L"True"), "Bool -1", ""},
      {L"Urgent", Value::I4(0), Value::ByRef(Value::Bool(true)), "Bool -1", ""},
      {L"Urgent", Value::I4(1), Value::I4(0), "Bool 0", ""},
      {L"Urgent", Value::I4(1), Value::Empty(), "Bool 0", ""},
      {L"Urgent", Value::I4(1), Value::Bool(false), "Bool 0", ""},
      {L"Urgent", Value::I4(1), Value::Null(), "Bool -1", kConversion},
      {L"Urgent", Value::I4(1), Value::Text(L"maybe"), "Bool -1", kConversion},
  };
  for (const WriteCase& c : cases) Check(mailer(), c);
}

// A number is refused with the property's own message, but Null fails earlier with the general
// conversion error, unlike in CharSet, where Null gets the property's message. The leading blank
// in " tls" is not trimmed away.
TEST_F(Properties, SecurityTakesFourNamesInAnyCaseAndRefusesTheRest) {
  EXPECT_EQ(Read(mailer(), L"Security").Value, "Text 'auto'");
  EXPECT_EQ(Read(mailer(), L"IgnoreCertificateErrors").Value, "Bool 0");
  EXPECT_EQ(Read(mailer(), L"AllowPlainTextLogin").Value, "Bool 0");
  const char* kRefused = "Security must be auto, none, starttls or tls";
  const WriteCase cases[] = {
      {L"Security", Value::Text(L"none"), Value::Text(L"StartTLS"), "Text 'starttls'", ""},
      {L"Security", Value::Text(L"none"), Value::Text(L"TLS"), "Text 'tls'", ""},
      {L"Security", Value::Text(L"tls"), Value::Text(L"Auto"), "Text 'auto'", ""},
      {L"Security", Value::Text(L"tls"), Value::ByRef(Value::Text(L"none")), "Text 'none'", ""},
      {L"Security", Value::Text(L"tls"), Value::Text(L"ssl"), "Text 'tls'", kRefused},
      {L"Security", Value::Text(L"tls"), Value::Text(L" tls"), "Text 'tls'", kRefused},
      {L"Security", Value::Text(L"none"), Value::I4(1), "Text 'none'", kRefused},
      {L"Security", Value::Text(L"none"), Value::Null(), "Text 'none'", kConversion},
      {L"IgnoreCertificateErrors", Value::Bool(false), Value::I4(1), "Bool -1", ""},
      {L"AllowPlainTextLogin", Value::Bool(true), Value::Bool(false), "Bool 0", ""},
  };
  for (const WriteCase& c : cases) Check(mailer(), c);
}

// Since a stored secret and an unset one both read as empty text, a script cannot use the property
// to find out whether one is set. UserName is written alongside to show that the rule covers the
// secrets and not the whole login.
TEST_F(Properties, SecretsAreWrittenButNeverReadBack) {
  for (const wchar_t* name : {L"Password", L"AccessToken"}) {
    ASSERT_EQ(Write(mailer(), name, Value::Text(L"s3cr3t-Value")).Result, S_OK);
    EXPECT_EQ(Read(mailer(), name).Value, "Text ''");
  }
  ASSERT_EQ(Write(mailer(), L"UserName", Value::Text(L"ann")).Result, S_OK);
  EXPECT_EQ(Read(mailer(), L"UserName").Value, "Text 'ann'");
}
