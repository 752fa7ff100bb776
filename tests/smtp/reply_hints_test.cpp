// Failure texts from server replies: a reply's lines taken apart, and for
// each reply users meet most the whole line with its one sentence of advice;
// every other reply keeps its own words and gets none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smtp/ReplyHints.h"

namespace smtpqel {
namespace {

// Each case goes through ParseServerReply and is compared in its three parts: numeric code,
// enhanced code and remaining text.
TEST(ReplyHints, TakesARepliesLinesApart) {
  struct Case {
    std::vector<std::string> lines;
    int code;
    std::string enhanced, text;
  };
  // The second case shows how lines are joined: the codes are cut from both, the double blank
  // before the link goes, and one blank connects the two. An enhanced code counts only when well
  // formed, so "5.7.1234", "5.7." and "3.1.1" leave that field empty and stay at the front of the
  // text, where no word is lost. A line without a reply code gives code 0 and is kept whole.
  const Case cases[] = {
      {{"550 5.1.1 <nobody@example.com>: Recipient address rejected"}, 550, "5.1.1",
       "<nobody@example.com>: Recipient address rejected"},
      {{"535-5.7.8 Username and Password not accepted. For more information, go to",
        "535 5.7.8  https://support.google.com/mail/?p=BadCredentials x1-gsmtp"},
       535, "5.7.8",
       "Username and Password not accepted. For more information, go to "
       "https://support.google.com/mail/?p=BadCredentials x1-gsmtp"},
      {{"554 no enhanced code here"}, 554, "", "no enhanced code here"},
      {{"451 4.7.66"}, 451, "4.7.66", ""},
      {{"550 5.7.139 Authentication unsuccessful"}, 550, "5.7.139", "Authentication unsuccessful"},
      {{"550 5.7.1234 not a code (four digits)"}, 550, "", "5.7.1234 not a code (four digits)"},
      {{"550 5.7. half a code"}, 550, "", "5.7. half a code"},
      {{"550 3.1.1 no such class"}, 550, "", "3.1.1 no such class"},
      {{"421"}, 421, "", ""},
      {{"garbage"}, 0, "", "garbage"},
  };
  for (const Case& c : cases) {
    const TServerReply reply = ParseServerReply(c.lines);
    // The first line is streamed into each message because the cases share one test; without it a
    // failure would not tell which reply broke.
    EXPECT_EQ(reply.code, c.code) << c.lines.front();
    EXPECT_EQ(reply.enhancedCode, c.enhanced) << c.lines.front();
    EXPECT_EQ(reply.text, c.text) << c.lines.front();
  }
}

struct HintCase {
  // Also becomes the test's name through the generator at the end of the suite, so it must be
  // unique and made of letters, digits or underscores, as GoogleTest requires.
  const char* name;
  std::string step;
  std::vector<std::string> reply;
  std::string line;  // the whole failure text
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HintCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const HintCase& c, std::ostream* os) { *os << c.name; }

class RefusalLine : public testing::TestWithParam<HintCase> {};

// The reply passes through ParseServerReply first, so a case covers parser and hint choice
// together, and the comparison takes in the whole line down to its punctuation.
TEST_P(RefusalLine, NamesTheStepTheReplyAndWhatToDo) {
  EXPECT_EQ(RefusalText(GetParam().step, ParseServerReply(GetParam().reply)), GetParam().line);
}

const char kMicrosoftHint[] =
    "Microsoft 365 no longer accepts passwords for SMTP: use an OAuth 2.0 access token (AccessToken) or "
    "ask the administrator to allow SMTP AUTH";
// Reached in two ways: by the enhanced code 5.7.139, or by the words of the reply when the code is
// another one, as with 5.7.3 in TenantByText.
const char kTenantHint[] =
    "SMTP login is switched off for the tenant: ask the administrator to allow SMTP AUTH for this mailbox";
const char kTlsHint[] = "The server needs TLS 1.2 or later";
// The enhanced code alone does not lead here. A 535 5.7.8 from another server gets kPasswordHint,
// and a 534 5.7.9 about a weak mechanism gets no hint at all.
const char kGmailHint[] = "Wrong user name or password: Gmail needs an app password here, not the account's own password";
// Depends on the reply's words: "530 5.7.0 Must issue a STARTTLS command first" gets it, while
// "530 5.7.0 Authentication required" has the same codes and gets nothing.
const char kStartTlsHint[] = "The server accepts this only over an encrypted connection: use STARTTLS";
// The general answer to a 535 that matches none of the more specific hints, with or without an
// enhanced code.
const char kPasswordHint[] = "The user name or password was refused";

// The expected lines fix how reply and hint are joined. "451 4.7.66" gets ". " before the hint,
// but a reply that already ends in a full stop, such as "credentials invalid.", gets just the
// blank and no second stop. Without a hint nothing is added, so a bare "554" stays "DATA refused:
// 554". For "garbage" the code 0 is not printed.
INSTANTIATE_TEST_SUITE_P(
    ReplyHints, RefusalLine,
    testing::Values(
        HintCase{"NoHint", "RCPT TO:<nobody@example.com>",
                 {"550 5.1.1 <nobody@example.com>: Recipient address rejected"},
                 "RCPT TO:<nobody@example.com> refused: 550 5.1.1 <nobody@example.com>: Recipient address rejected"},
        HintCase{"BasicAuthSwitchedOff", "AUTH",
                 {"550 5.7.30 Basic authentication is not supported for Client Submission."},
                 std::string("AUTH refused: 550 5.7.30 Basic authentication is not supported for Client Submission. ") +
                     kMicrosoftHint},
        HintCase{"TenantByCode", "AUTH", {"535 5.7.139 Authentication unsuccessful, the request did not meet the criteria"},
                 std::string("AUTH refused: 535 5.7.139 Authentication unsuccessful, the request did not meet the "
                             "criteria. ") + kTenantHint},
        HintCase{"TenantByText", "AUTH",
                 {"535 5.7.3 Authentication unsuccessful, SmtpClientAuthentication is disabled for the Tenant."},
                 std::string("AUTH refused: 535 5.7.3 Authentication unsuccessful, SmtpClientAuthentication is "
                             "disabled for the Tenant. ") + kTenantHint},
        HintCase{"TlsByCode", "MAIL FROM:<a@example.com>", {"451 4.7.66"},
                 std::string("MAIL FROM:<a@example.com> refused: 451 4.7.66. ") + kTlsHint},
        HintCase{"TlsVersionByText", "EHLO", {"454 TLS 1.0 and 1.1 are not supported, upgrade your client"},
                 std::string("EHLO refused: 454 TLS 1.0 and 1.1 are not supported, upgrade your client. ") + kTlsHint},
        HintCase{"GmailBadCredentials", "AUTH",
                 {"535-5.7.8 Username and Password not accepted. For more information, go to",
                  "535 5.7.8  https://support.google.com/mail/?p=BadCredentials x1-gsmtp"},
                 std::string("AUTH refused: 535 5.7.8 Username and Password not accepted. For more information, go "
                             "to https://support.google.com/mail/?p=BadCredentials x1-gsmtp. ") + kGmailHint},
        HintCase{"GmailAppPassword", "AUTH",
                 {"534-5.7.9 Application-specific password required. Learn more at",
                  "534 5.7.9  https://support.google.com/mail/?p=InvalidSecondFactor x1-gsmtp"},
                 std::string("AUTH refused: 534 5.7.9 Application-specific password required. Learn more at "
                             "https://support.google.com/mail/?p=InvalidSecondFactor x1-gsmtp. ") + kGmailHint},
        HintCase{"StartTlsFirst", "MAIL FROM:<a@example.com>", {"530 5.7.0 Must issue a STARTTLS command first"},
                 std::string("MAIL FROM:<a@example.com> refused: 530 5.7.0 Must issue a STARTTLS command first. ") +
                     kStartTlsHint},
        HintCase{"OtherLoginNeeded", "MAIL FROM:<a@example.com>", {"530 5.7.0 Authentication required"},
                 "MAIL FROM:<a@example.com> refused: 530 5.7.0 Authentication required"},
        HintCase{"PasswordRefusedElsewhere", "AUTH", {"535 5.7.8 Error: authentication failed: UGFzc3dvcmQ6"},
                 std::string("AUTH refused: 535 5.7.8 Error: authentication failed: UGFzc3dvcmQ6. ") + kPasswordHint},
        HintCase{"PasswordRefusedWithAFullStop", "AUTH", {"535 Authentication credentials invalid."},
                 std::string("AUTH refused: 535 Authentication credentials invalid. ") + kPasswordHint},
        HintCase{"WeakMechanismNotFromGmail", "AUTH", {"534 5.7.9 Authentication mechanism is too weak"},
                 "AUTH refused: 534 5.7.9 Authentication mechanism is too weak"},
        HintCase{"BareCode", "DATA", {"554"}, "DATA refused: 554"},
        HintCase{"NotAReply", "DATA", {"garbage"}, "DATA refused: garbage"}),
    [](const testing::TestParamInfo<HintCase>& info) { return std::string(info.param.name); });

// After the token endpoint issued the token, a refused login is the mail
// side's: no word of a password, and Exchange's own requirements for 5.7.3.
TEST(ReplyHints, ALoginWithAnIssuedTokenIsExplainedForTokens) {
  const struct {
    std::vector<std::string> reply;
    const char* words;
  } cases[] = {
      {{"535 5.7.3 Authentication unsuccessful"}, "SMTP.SendAsApp"},
      {{"535 5.7.139 Authentication unsuccessful, SmtpClientAuthentication is disabled for the Tenant."},
       "it must be switched on"},
      {{"535 5.7.8 Username and Password not accepted"}, "refused the access token the token endpoint issued"},
      {{"454 4.7.0 Temporary authentication failure"}, ""},
  };
  for (const auto& c : cases) {
    const TServerReply reply = ParseServerReply(c.reply);
    const std::string hint = IssuedTokenRefusalHint(reply);
    EXPECT_EQ(hint.find("password"), std::string::npos) << hint;
    if (*c.words == '\0') {
      EXPECT_EQ(hint, ReplyHint(reply));
    } else {
      EXPECT_NE(hint.find(c.words), std::string::npos) << hint;
    }
    EXPECT_NE(RefusalText("AUTH XOAUTH2", reply, hint).find(hint), std::string::npos);
  }
}

}  // namespace
}  // namespace smtpqel
