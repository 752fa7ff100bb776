// The delivery options on their own: the xtext form of the envelope
// identifier, the values each option takes, and the MAIL FROM and RCPT TO
// parameters they make for servers with and without the extensions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailbase/MailErrors.h"
#include "smtp/DeliveryOptions.h"
#include "smtp/Xtext.h"

namespace smtpqel {
namespace {

TEST(Xtext, EncodesEveryByteOutsideThePrintableRangeAndThePlusAndEqualSigns) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {"", ""},
      {"plain-id.42@host", "plain-id.42@host"},
      {"!~", "!~"},                          // the ends of the range stay
      {"a b", "a+20b"},                      // 32 is just outside
      {"a+b=c", "a+2Bb+3Dc"},                // the escape character and "=" themselves
      {std::string("\x7F\x01\x00", 3), "+7F+01+00"},
      {"\r\n", "+0D+0A"},                    // no line break reaches the command
      {"\xC3\xA9", "+C3+A9"},                // bytes beyond ASCII, upper-case hex
      {"++", "+2B+2B"},
  };
  for (const auto& c : cases) EXPECT_EQ(XtextEncode(c.text), c.expected) << c.text;
}

TEST(DeliveryOptions, TakeOnlyTheValuesTheExtensionDefines) {
  const struct {
    const char* notify;
    const char* ret;
    std::string envid;
    const char* refusedMember;  // "" when the values are taken
  } cases[] = {
      {"", "", "", ""},
      {"never", "full", "id", ""},
      {"NEVER", "HEADERS", "", ""},
      {"success", "", "", ""},
      {"failure,delay", "headers", "", ""},
      {"Delay,Success,FAILURE", "", std::string(100, 'x'), ""},
      {"never,success", "", "", "DsnNotify"},   // never stands alone
      {"success,success", "", "", "DsnNotify"},
      {"success,", "", "", "DsnNotify"},
      {",failure", "", "", "DsnNotify"},
      {"success, failure", "", "", "DsnNotify"},
      {"always", "", "", "DsnNotify"},
      {"", "hdrs", "", "DsnReturn"},            // sendmail's word is not the member's
      {"", "body", "", "DsnReturn"},
      {"", "", std::string(101, 'x'), "DsnEnvelopeId"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.notify) + " / " + c.ret + " / " + std::to_string(c.envid.size()));
    TDeliveryOptions options;
    options.dsnNotify = c.notify;
    options.dsnReturn = c.ret;
    options.dsnEnvelopeId = c.envid;
    try {
      CheckDeliveryOptions(options);
      EXPECT_STREQ(c.refusedMember, "");
    } catch (const EMailError& e) {
      EXPECT_EQ(e.Message().rfind(c.refusedMember, 0), 0u) << e.Message();
      EXPECT_NE(std::string(c.refusedMember), "") << e.Message();
      EXPECT_NE(e.Message().find("nothing was sent"), std::string::npos) << e.Message();
    }
  }
}

TExtensions Offering(const std::vector<std::string>& keywords) {
  std::vector<std::string> lines{"250-peer"};
  for (const std::string& keyword : keywords) lines.push_back("250-" + keyword);
  lines.back()[3] = ' ';
  TExtensions extensions;
  extensions.Parse(lines);
  return extensions;
}

TEST(DeliveryOptions, MakeTheParametersOnlyForExtensionsTheServerOffers) {
  const struct {
    const char* name;
    std::vector<std::string> offered;
    TDeliveryOptions options;
    std::string mail, rcpt;
  } cases[] = {
      {"nothing asked", {"DSN", "REQUIRETLS"}, {}, "", ""},
      {"all of DSN", {"DSN"}, {"success,failure", "full", "q+1 x"}, " RET=FULL ENVID=q+2B1+20x", " NOTIFY=SUCCESS,FAILURE"},
      {"headers and never", {"dsn"}, {"never", "headers", ""}, " RET=HDRS", " NOTIFY=NEVER"},
      {"notify alone", {"DSN"}, {"delay", "", ""}, "", " NOTIFY=DELAY"},
      {"DSN not offered", {"SIZE 100", "PIPELINING"}, {"success", "full", "id"}, "", ""},
      {"REQUIRETLS offered", {"REQUIRETLS"}, {"", "", "", true}, " REQUIRETLS", ""},
      {"both", {"DSN", "REQUIRETLS"}, {"failure", "headers", "e", true}, " RET=HDRS ENVID=e REQUIRETLS", " NOTIFY=FAILURE"},
      // The session refuses before MAIL FROM; the parameter alone never claims an extension.
      {"REQUIRETLS not offered", {"DSN"}, {"", "", "", true}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TExtensions extensions = Offering(c.offered);
    EXPECT_EQ(MailFromParameters(c.options, extensions), c.mail);
    EXPECT_EQ(RcptToParameters(c.options, extensions), c.rcpt);
  }
}

}  // namespace
}  // namespace smtpqel
