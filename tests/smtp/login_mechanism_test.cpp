// The login mechanisms on their own: the exact AUTH lines and answers on the
// wire, what the log shows for each, which mechanism is chosen from an EHLO
// reply, the refusals, and that no secret or Base64 form of one reaches a log
// text or an error message. Wire lines are compared without printing them,
// so a failure here cannot show a secret either.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encoders/Base64Text.h"
#include "mailbase/MailErrors.h"
#include "smtp/LoginMechanism.h"
#include "smtp/LoginMechanisms.h"
#include "smtp/LoginPrompt.h"

namespace smtpqel {
namespace {

// Drives PLAIN, LOGIN and XOAUTH2 through Start and Answer without a socket, feeding in the
// server's prompts as strings. A line that comes back holds the bytes to send and a separate text
// for the log; ExpectWire checks the first and searches the second for secrets. ErrorOf turns a
// thrown EMailError into its message, for the refusals. A mechanism keeps state between calls, so
// the table tests build a new one for a row. The last part parses EHLO replies into TExtensions
// and lets ChooseLoginMechanism pick from them.
const std::string kUser = "ann@example.com";
const std::string kPassword = "Pa55 w0rd!";
const std::string kToken = "ya29.T0ken-xyz";
// Worked out with Python's base64 module.
const std::string kPlainBlob = "AGFubkBleGFtcGxlLmNvbQBQYTU1IHcwcmQh";
// Literals, not calls to EncodeBase64Text: an encoder mistake cannot then stand on both sides of a
// comparison.
const std::string kUserBase64 = "YW5uQGV4YW1wbGUuY29t";
const std::string kPasswordBase64 = "UGH1FLD5WAOeWS==";
const std::string kXOAuth2Blob = "dXNlcj1hbm5AZXhhbXBsZS5jb20BYXV0aD1CZWFyZXIgeWEyOS5UMGtlbi14eXoBAQ==";
const std::string kUsernamePrompt = "VXNlcm5hbWU6";  // "Username:"
const std::string kPasswordPrompt = "UGFzc3dvcmQ6";  // "Password:"

TLoginCredentials WithPassword() { return {kUser, TSecret(kPassword), TSecret()}; }
TLoginCredentials WithToken() { return {kUser, TSecret(), TSecret(kToken)}; }

// Every text that would give a secret away: the secrets, their Base64 forms
// alone, and the blobs that carry them (also without the padding, which a
// careless log might trim).
const std::vector<std::string>& SecretForms() {
  // The blobs need entries of their own because Base64 depends on position: in a PLAIN response
  // the password starts at byte 17 (a zero byte, 15 bytes of user name, a zero byte), not a
  // multiple of three, so kPasswordBase64 does not occur in it. The cut at 14 drops the padding:
  // ten password bytes make 14 characters and two equals signs.
  static const std::vector<std::string> forms = {
      kPassword, kToken, kPasswordBase64, kPasswordBase64.substr(0, 14), kPlainBlob, kXOAuth2Blob,
      kXOAuth2Blob.substr(0, kXOAuth2Blob.size() - 2), "eWEyOS5UMGtlbi14eXo"};
  return forms;
}

void ExpectNoSecretIn(const std::string& text, const char* what) {
  // Reports just the length of the form found, since printing the form or the text would itself
  // put the secret into the test output.
  for (const std::string& form : SecretForms())
    EXPECT_EQ(text.find(form), std::string::npos) << what << " gives a secret away (form of length " << form.size()
                                                  << ")";
}

// Compares a wire line without ever printing it.
void ExpectWire(const TLoginLine& line, const std::string& expected, const char* what) {
  // EXPECT_EQ would print both operands on a failure; with EXPECT_TRUE GoogleTest shows the source
  // of the expression and its value, false.
  EXPECT_TRUE(line.wire.Reveal() == expected) << what << ": the line sent is not the one expected";
  ExpectNoSecretIn(line.logText, what);
  // GoogleTest prints values this way in its failure messages, so a wire value used directly in an
  // assertion shows up as <hidden>.
  EXPECT_EQ(testing::PrintToString(line.wire), "<hidden>");
}

// Returns the message of the EMailError that action throws. When nothing is thrown it fails the
// test itself and returns an empty string; an exception of another type passes through to
// GoogleTest, which fails the test too.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EMailError& error) {
    return error.Message();
  }
  ADD_FAILURE() << "no EMailError was thrown";
  return {};
}

// The first line of LOGIN carries nothing secret, so log and wire agree. The other two send their
// response along with the command, so their log text replaces what follows the mechanism's name.
TEST(LoginMechanism, StartLinesAndTheirLogTexts) {
  struct Case {
    std::unique_ptr<TLoginMechanism> mechanism;
    std::string name, wire, log;
  };
  Case cases[] = {
      {std::make_unique<TAuthPlain>(WithPassword()), "PLAIN", "AUTH PLAIN " + kPlainBlob,
       "AUTH PLAIN <credentials hidden>"},
      {std::make_unique<TAuthLogin>(WithPassword()), "LOGIN", "AUTH LOGIN", "AUTH LOGIN"},
      {std::make_unique<TAuthXOAuth2>(WithToken()), "XOAUTH2", "AUTH XOAUTH2 " + kXOAuth2Blob,
       "AUTH XOAUTH2 <credentials hidden>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.mechanism->Name(), c.name);
    const TLoginLine start = c.mechanism->Start();
    ExpectWire(start, c.wire, c.name.c_str());
    EXPECT_EQ(start.logText, c.log);
    // No prompt has been answered yet, so there is no server report to take a detail from.
    EXPECT_EQ(c.mechanism->FailureDetail(), "");
  }
}

// A prompt that is recognised, whatever its letter case, decides the answer, so the password can
// be asked for first. Otherwise the order counts: first the user name, then the password, as in
// the row with other wording, where the second prompt is empty.
TEST(LoginMechanism, LoginAnswersByThePromptAndElseInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> prompts;
    std::vector<std::string> answers;
  };
  const Case cases[] = {
      {"usual prompts", {kUsernamePrompt, kPasswordPrompt}, {kUserBase64, kPasswordBase64}},
      {"password asked first", {kPasswordPrompt, kUsernamePrompt}, {kPasswordBase64, kUserBase64}},
      {"prompts in other cases", {"dXNlcm5hbWU6", "UEFTU1dPUkQ="}, {kUserBase64, kPasswordBase64}},
      {"prompts worded otherwise", {"WW09kqChYN6iCx==", ""}, {kUserBase64, kPasswordBase64}},
      {"blanks around the prompt", {" " + kUsernamePrompt + "  ", kPasswordPrompt}, {kUserBase64, kPasswordBase64}},
  };
  for (const Case& c : cases) {
    // A new object for each row, because the fallback by order depends on what was answered
    // before.
    TAuthLogin login(WithPassword());
    for (std::size_t i = 0; i < c.prompts.size(); ++i) {
      const TLoginLine answer = login.Answer(c.prompts[i]);
      ExpectWire(answer, c.answers[i], c.name);
      EXPECT_EQ(answer.logText, "<hidden>") << c.name;
    }
  }
}

// Answer is called without Start here: an empty prompt asks for the response itself, so the line
// is the blob without AUTH PLAIN in front. A lone blank counts as empty.
TEST(LoginMechanism, PlainAnswersAnEmptyPromptWithItsResponse) {
  for (const std::string prompt : {"", " "}) {
    TAuthPlain plain(WithPassword());
    const TLoginLine answer = plain.Answer(prompt);
    ExpectWire(answer, kPlainBlob, "PLAIN");
    EXPECT_EQ(answer.logText, "<hidden>");
  }
}

// An XOAUTH2 server reports a refused token as JSON inside a prompt and waits for a reply before
// its final status, hence the empty line. The detail joins the status, schemes and scope it finds
// with commas; a prompt that is not JSON leaves it empty and is no error. Where the server echoes
// the token, the detail must show <hidden>, as it can end up in an error message.
TEST(LoginMechanism, XOAuth2AnswersItsJsonErrorWithAnEmptyLineAndKeepsTheStatus) {
  struct Case {
    const char* name;
    std::string prompt;
    std::string detail;
  };
  const Case cases[] = {
      {"Google's error",
       "eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIG1hYyIsInNjb3BlIjoiaHR0cHM6Ly9tYWlsLmdvb2dsZS5jb20vIn0=",
       "status 401, schemes bearer mac, scope https://mail.google.com/"},
      {"a bare number and blanks", "eyJzdGF0dXMiIDogNDAwICwgInNjaGVtZXMiOiJCZWFyZXIifQ==", "status 400, schemes Bearer"},
      {"an escaped quote and a line break", "eyJzdGF0dXMiOiI0XCIwMQp4In0=", "status 4\"01 x"},
      {"a server that echoes the token", "eyJzdGF0dXMiOiI0MDEiLCJzY29wZSI6InlhMjkuVDBrZW4teHl6IGVXRXlPUzVVTUd0bGJpMTRlWG89In0=", "status 401, scope <hidden> <hidden>"},
      {"not JSON at all", "WW09kqChYN6iCx==", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    TAuthXOAuth2 xoauth2(WithToken());
    const TLoginLine answer = xoauth2.Answer(c.prompt);
    ExpectWire(answer, "", c.name);
    EXPECT_EQ(answer.logText, "<hidden>") << c.name;
    EXPECT_EQ(xoauth2.FailureDetail(), c.detail) << c.name;
  }
}

// "AUTH XOAUTH2 <response>" CR LF may fill the 512 octets of a command line
// (RFC 5321); one octet more and the response waits for the server's 334.
// With this user the response is 35 bytes and the token: a token of 337
// bytes makes 496 Base64 characters (511 octets in all), one of 338 makes 500
// (515: Base64 grows by four).
TEST(LoginMechanism, XOAuth2SendsAResponseTooLongForTheAuthLineAfterAnEmptyPrompt) {
  // 337 and 338 sit on either side of the limit. 2400 gives 2435 bytes, so 3248 Base64 characters,
  // and shows that a held-back response goes out whole, however far past 512 octets it is.
  for (const std::size_t length : {std::size_t{337}, std::size_t{338}, std::size_t{2400}}) {
    const std::string token(length, 't');
    // The literal is split after \x01 because the a of auth is a hex digit and would be read as
    // part of the escape.
    const std::string blob = EncodeBase64Text("user=" + kUser + "\x01" "auth=Bearer " + token + "\x01\x01");
    TAuthXOAuth2 xoauth2({kUser, TSecret(), TSecret(token)});
    const TLoginLine start = xoauth2.Start();
    const std::string name = "token of " + std::to_string(length);
    // The response already went out with the command, so nothing is held back for Answer to send.
    if (length == 337) {
      EXPECT_EQ(std::string("AUTH XOAUTH2 ").size() + blob.size() + 2, 511u);
      ExpectWire(start, "AUTH XOAUTH2 " + blob, name.c_str());
      continue;
    }
    ExpectWire(start, "AUTH XOAUTH2", name.c_str());
    EXPECT_EQ(start.logText, "AUTH XOAUTH2") << name;
    // After a held-back start an empty prompt asks for the response. In the test above, where
    // Start held nothing back, the same prompt gets the empty line.
    const TLoginLine response = xoauth2.Answer("");
    ExpectWire(response, blob, name.c_str());
    EXPECT_EQ(response.logText, "<hidden>") << name;
    // Sending the response is not yet a refusal: the flag turns true once the server's error
    // report has been answered.
    EXPECT_FALSE(xoauth2.CredentialsRefused()) << name;
    // The error report that may follow is still answered with the empty line.
    ExpectWire(xoauth2.Answer("eyJzdGF0dXMiOiI0MDEifQ=="), "", name.c_str());
    EXPECT_TRUE(xoauth2.CredentialsRefused()) << name;
    EXPECT_EQ(xoauth2.FailureDetail(), "status 401") << name;
  }
}

// The same objects go through both loops, since the count they keep is what is tested. If a
// refused prompt were counted, the loop of valid ones would reach the limit early and throw.
TEST(LoginMechanism, RefusesAPromptThatIsNotBase64AndAServerThatKeepsAsking) {
  std::vector<std::unique_ptr<TLoginMechanism>> mechanisms;
  mechanisms.push_back(std::make_unique<TAuthPlain>(WithPassword()));
  mechanisms.push_back(std::make_unique<TAuthLogin>(WithPassword()));
  mechanisms.push_back(std::make_unique<TAuthXOAuth2>(WithToken()));
  for (auto& mechanism : mechanisms) {
    // Plain text, a length that is no multiple of four (11 characters), a blank inside and a
    // trailing CR. Blanks around a prompt are accepted, as the LOGIN test shows.
    for (const char* prompt : {"Username:", "VXNlcm5hbWU", "VXNl cm5hbWU6", "VXNlcm5hbWU6\r"})
      EXPECT_EQ(ErrorOf([&] { mechanism->Answer(prompt); }), kPromptNotBase64) << mechanism->Name() << " " << prompt;
    // The refused prompts were not counted as answered.
    for (int i = 0; i < kMaxLoginPrompts; ++i) mechanism->Answer(kPasswordPrompt);
    // One prompt past kMaxLoginPrompts must throw, which keeps a server from holding the login in
    // an endless exchange.
    const std::string error = ErrorOf([&] { mechanism->Answer(kPasswordPrompt); });
    EXPECT_EQ(error, "the server kept asking for more after the login was answered") << mechanism->Name();
  }
}

// A row fills either chosen or error, and the test branches on which one is empty. The ehlo lines
// keep their reply codes, since TExtensions::Parse takes them that way.
struct ChoiceCase {
  const char* name;
  std::vector<std::string> ehlo;
  TLoginCredentials credentials;
  std::string chosen;  // the mechanism, or empty when refused
  std::string error;
};

// GoogleTest finds this by its name and argument type. Without it, it would dump the raw bytes of
// the struct, credentials member included, when it prints a parameter.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class LoginChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(LoginChoice, PicksTheMechanismOrSaysWhatTheServerOffers) {
  const ChoiceCase& c = GetParam();
  TExtensions offered;
  offered.Parse(c.ehlo);
  if (c.chosen.empty()) {
    // ErrorOf fails the test if a mechanism is returned after all, so a refusal row cannot pass by
    // accident.
    const std::string error = ErrorOf([&] { ChooseLoginMechanism(offered, c.credentials); });
    EXPECT_EQ(error, c.error);
    ExpectNoSecretIn(error, "the refusal");
  } else {
    EXPECT_EQ(ChooseLoginMechanism(offered, c.credentials)->Name(), c.chosen);
  }
}

const std::string kGreeting = "250-mail.example.com";

// The zero-byte rows give the string length (11 and 5), as a std::string made from the bare
// literal would stop at the zero and the row would test a shorter, valid value. The
// control-character rows are refused at the choice, before a line exists to send. GoogleTest
// builds the test names from the name field, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Login, LoginChoice,
    testing::Values(
        ChoiceCase{"PlainWhenOffered", {kGreeting, "250 AUTH LOGIN PLAIN XOAUTH2"}, WithPassword(), "PLAIN", ""},
        ChoiceCase{"LoginWithoutPlain", {kGreeting, "250 AUTH CRAM-MD5 login"}, WithPassword(), "LOGIN", ""},
        ChoiceCase{"OldAuthEqualsForm", {kGreeting, "250 AUTH=LOGIN"}, WithPassword(), "LOGIN", ""},
        ChoiceCase{"TokenMeansXOAuth2", {kGreeting, "250 AUTH PLAIN XOAUTH2"}, WithToken(), "XOAUTH2", ""},
        ChoiceCase{"TokenWinsOverPassword",
                   {kGreeting, "250 AUTH PLAIN XOAUTH2"},
                   {kUser, TSecret(kPassword), TSecret(kToken)},
                   "XOAUTH2", ""},
        ChoiceCase{"TokenWithoutXOAuth2", {kGreeting, "250 AUTH PLAIN LOGIN"}, WithToken(), "",
                   "the server does not offer XOAUTH2 (it offers: PLAIN, LOGIN)"},
        ChoiceCase{"NoneOfOurs", {kGreeting, "250 AUTH CRAM-MD5"}, WithPassword(), "",
                   "the server offers no login method we support (it offers: CRAM-MD5)"},
        ChoiceCase{"NoAuth", {kGreeting, "250-PIPELINING", "250 SIZE 1000"}, WithPassword(), "",
                   "the server does not offer a login (AUTH)"},
        ChoiceCase{"AuthWithoutMechanisms", {kGreeting, "250 AUTH"}, WithToken(), "",
                   "the server does not offer a login (AUTH)"},
        ChoiceCase{"NoSecretGiven", {kGreeting, "250 AUTH PLAIN"}, {kUser, TSecret(), TSecret()}, "",
                   "a login needs a password or an access token"},
        ChoiceCase{"ZeroByteInPassword",
                   {kGreeting, "250 AUTH PLAIN"},
                   {kUser, TSecret(std::string("Pa55\0 w0rd!", 11)), TSecret()},
                   "", "the password holds a control character that a login cannot carry"},
        ChoiceCase{"ZeroByteInUserName",
                   {kGreeting, "250 AUTH LOGIN"},
                   {std::string("ann\0x", 5), TSecret(kPassword), TSecret()},
                   "", "the user name holds a control character that a login cannot carry"},
        ChoiceCase{"SeparatorInToken",
                   {kGreeting, "250 AUTH XOAUTH2"},
                   {kUser, TSecret(), TSecret("ya29\x01" "auth=x")},
                   "", "the access token holds a control character that a login cannot carry"}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace smtpqel
