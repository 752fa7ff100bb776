// Sessions for a recipient beyond ASCII: UTF-8 envelope and header fields
// with a server that offers SMTPUTF8, A-label domains with one that does
// not, and a refusal before MAIL FROM when a local part has no ASCII form.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

using Lines = std::vector<std::string>;

const char* const kEhloWithSmtpUtf8 = "250-fake.peer\n250-8BITMIME\n250-SMTPUTF8\n250 SIZE 1000000";
const char* const kEhloWithSmtpUtf8Only = "250-fake.peer\n250 SMTPUTF8";
const char* const kEhloWithoutSmtpUtf8 = "250-fake.peer\n250-8BITMIME\n250 SIZE 1000000";

#define JOERG_AT_BUECHER "j\xC3\xB6rg@b\xC3\xBC" "cher.example"  // jörg@bücher.example

// The header line that starts with label, without its line break; "" when none.
std::string HeaderLine(const std::string& message, const std::string& label) {
  const std::size_t start = message.rfind(label, 0) == 0 ? 0 : message.find("\r\n" + label);
  if (start == std::string::npos) return {};
  const std::size_t from = start == 0 ? 0 : start + 2;
  return message.substr(from, message.find("\r\n", from) - from);
}

TEST_F(SessionTest, AnAddressBeyondAsciiTakesTheFormTheServerAccepts) {
  const struct {
    const char* name;
    const char* ehlo;
    const char* recipient;
    Outcome outcome;
    Lines envelope;  // the client's lines up to DATA (or to the end)
    std::string toHeader;
  } cases[] = {
      {"SMTPUTF8 offered: UTF-8 everywhere", kEhloWithSmtpUtf8, JOERG_AT_BUECHER, Outcome{},
       {"C: EHLO site", "C: MAIL FROM:<ann@site> SMTPUTF8 BODY=8BITMIME", "C: RCPT TO:<" JOERG_AT_BUECHER ">", "C: DATA"},
       "To:       <" JOERG_AT_BUECHER ">"},
      {"SMTPUTF8 without 8BITMIME: no BODY parameter the server did not offer", kEhloWithSmtpUtf8Only,
       JOERG_AT_BUECHER, Outcome{},
       {"C: EHLO site", "C: MAIL FROM:<ann@site> SMTPUTF8", "C: RCPT TO:<" JOERG_AT_BUECHER ">", "C: DATA"},
       "To:       <" JOERG_AT_BUECHER ">"},
      {"no SMTPUTF8, local part beyond ASCII: refused before MAIL FROM", kEhloWithoutSmtpUtf8, JOERG_AT_BUECHER,
       Outcome{"EMailError", "the server does not accept international addresses (no SMTPUTF8): " JOERG_AT_BUECHER},
       {"C: EHLO site", "C: QUIT"}, ""},
      {"no SMTPUTF8, ASCII local part: the domain in A-labels", kEhloWithoutSmtpUtf8, "ann@b\xC3\xBC" "cher.example",
       Outcome{},
       {"C: EHLO site", "C: MAIL FROM:<ann@site>", "C: RCPT TO:<ann@xn--bcher-kva.example>", "C: DATA"},
       "To:       <ann@xn--bcher-kva.example>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSmtpPeer local;
    TSMTP fresh;
    AimAt(fresh, local);
    fresh.SetFrom("Ann|ann@site");
    fresh.SetRecipient(c.recipient);
    fresh.Body().Add("body line");
    local.On("EHLO", Reply(c.ehlo));
    local.Start();
    EXPECT_EQ(RunSend(fresh), c.outcome);
    ASSERT_TRUE(local.WaitDone(5000));
    Lines envelope = ClientLines(local);
    const auto data = std::find(envelope.begin(), envelope.end(), "C: DATA");
    if (data != envelope.end()) envelope.erase(data + 1, envelope.end());
    EXPECT_EQ(envelope, c.envelope);
    EXPECT_EQ(HeaderLine(local.Message(), "To:"), c.toHeader) << local.Message();
  }
}

}  // namespace
}  // namespace smtpqel::testing_support
