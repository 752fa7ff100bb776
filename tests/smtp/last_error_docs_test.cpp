// The LastError tables of the scripting guide against the words the
// component makes: every way FailureText words a session's failure, with the
// facts the guide's examples use, must appear in a table row of
// docs/scripting.md in backquotes, whole, or (for a text that ends in the
// exception's own message) up to that message.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "smtp/ReplyError.h"
#include "smtp/SessionFailure.h"

namespace smtpqel {
namespace {

// The table rows of the guide, one text.
std::string GuideTableRows() {
  std::ifstream in(SMTPQEL_SOURCE_DIR "/docs/scripting.md");
  std::string rows, line;
  while (std::getline(in, line))
    if (line.starts_with("|")) rows += line + "\n";
  return rows;
}

struct WordedCase {
  const char* What;
  TFailure Failure;
  bool EndsWithDetail;  // the guide shows the text up to the exception's message
};

TFailure Facts(TFailureKind kind, int socketCode = 0, std::string step = "RCPT TO:<nobody@example.com>",
               bool connected = true) {
  TFailure failure;
  failure.kind = kind;
  failure.connected = connected;
  failure.step = std::move(step);
  failure.host = "mail.example.com";
  failure.port = 25;
  failure.waitSeconds = 60;
  failure.socketCode = socketCode;
  return failure;
}

TFailure Refusal(std::string step, std::vector<std::string> reply) {
  TFailure failure = Facts(TFailureKind::Refused, 0, std::move(step));
  failure.reply = std::move(reply);
  return failure;
}

TFailure ReplyOfAnotherStep() {
  TFailure failure = Facts(TFailureKind::Unexpected, 0, "the message");
  failure.reply = {"250 OK"};
  return failure;
}

namespace net = platform;

TEST(LastErrorGuide, EveryWordingOfASessionFailureIsInATable) {
  using enum TFailureKind;
  const WordedCase cases[] = {
      {"unknown host", Facts(HostUnknown), false},
      {"silent name server", Facts(NameServerSilent), false},
      {"failed name server", Facts(NameServerFailed), false},
      {"refused connection", Facts(Unreachable, net::kWsaEconnrefused, "", false), false},
      {"connect timed out", Facts(Unreachable, net::kWsaEtimedout, "", false), false},
      {"no route", Facts(Unreachable, net::kWsaEhostunreach, "", false), false},
      {"network unreachable", Facts(Unreachable, net::kWsaEnetunreach, "", false), false},
      {"reset while connecting", Facts(Unreachable, net::kWsaEconnreset, "", false), false},
      {"other socket error while connecting", Facts(Unreachable, net::kWsaEacces, "", false), false},
      {"reset before the greeting", Facts(ConnectionLost, net::kWsaEconnreset, "the greeting"), false},
      {"closed during a step", Facts(ConnectionLost, 0), false},
      {"other socket error once connected", Facts(ConnectionLost, net::kWsaEmsgsize, "the message"), false},
      {"timed out connecting", Facts(TimedOut, 0, "", false), false},
      {"timed out at the greeting", Facts(TimedOut, 0, "the greeting"), false},
      {"timed out at a step", Facts(TimedOut, 0, "the message"), false},
      {"refused step",
       Refusal("RCPT TO:<nobody@example.com>", {"550 5.1.1 <nobody@example.com>: Recipient address rejected"}), false},
      {"refused greeting", Refusal(kGreetingStep, {"554 5.7.1 mail.example.com: no service for you"}), false},
      {"reply of another step", ReplyOfAnotherStep(), false},
      {"broken reply before the connection", Facts(Malformed, 0, "", false), true},
      {"broken reply", Facts(Malformed), true},
      {"body encoding", Facts(BodyEncoding), true},
      {"internal error", Facts(Internal), true},
  };
  const std::string rows = GuideTableRows();
  ASSERT_NE(rows, "") << "docs/scripting.md has no tables";
  for (const WordedCase& c : cases) {
    const std::string text = FailureText(c.Failure);
    const std::string shown = "`" + text + (c.EndsWithDetail ? "" : "`");
    EXPECT_NE(rows.find(shown), std::string::npos) << c.What << ": no table row shows " << shown;
  }
}

}  // namespace
}  // namespace smtpqel
