// The words a script reads in LastError for each way a session fails: the
// step with the server's whole reply (and a hint for the replies users meet
// most), which socket failure it was, or how long which step waited.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mailbase/MailErrors.h"
#include "platform/Platform.h"
#include "smtp/ReplyError.h"
#include "smtp/SessionFailure.h"
#include "support/TypedLog.h"

namespace smtpqel {
namespace {

using Lines = std::vector<std::string>;

// One failure to classify: raise throws the exception, while log and phase set the scene it is
// classified in.
struct FailureCase {
  const char* name;
  // The session's lines up to the failure, client and server mixed in order. Texts that name a
  // step without getting it from the exception depend on these: with "HELO s" as the last line, a
  // time-out reads "reply to HELO s", and with no lines it reads "the server's greeting".
  Lines log;
  // A plain number cast to TPhase in the loop, which also takes 1 to mean that no connection was
  // made yet.
  std::uint8_t phase;
  // Throws instead of returning an exception, so that the loop catches it by its std::exception
  // base with its real class still intact for ClassifyFailure.
  std::function<void()> raise;
  // The whole text, or only its start when it ends in "...", in which case a hint must follow.
  std::string expected;
};

TEST(SessionFailure, EachFailureReadsAsStepReplyAndWhatToDo) {
  const FailureCase cases[] = {
      {"refused recipient",
       {"220 hi", "HELO s", "250 ok", "MAIL FROM:<a@s>", "250 ok", "RCPT TO:<nobody@example.com>",
        "550 5.1.1 <nobody@example.com>: Recipient address rejected"},
       5,
       [] {
         // The step, the reply's lines and its code are passed separately. The expected text joins
         // them, and a reply of several lines shows its code once, as the 553 case below checks.
         throw EReplyError("RCPT TO:<nobody@example.com>",
                           {"550 5.1.1 <nobody@example.com>: Recipient address rejected"}, 550);
       },
       "RCPT TO:<nobody@example.com> refused: 550 5.1.1 <nobody@example.com>: Recipient address rejected"},
      {"multi-line refusal, whole",
       {"220 hi", "HELO s", "250 ok", "MAIL FROM:<a@s>", "553-5.7.1 Sender rejected:", "553 5.7.1 see the policy"},
       5, [] { throw EReplyError("MAIL FROM:<a@s>", {"553-5.7.1 Sender rejected:", "553 5.7.1 see the policy"}, 553); },
       "MAIL FROM:<a@s> refused: 553 5.7.1 Sender rejected: see the policy"},
      {"greeting", {"554 5.7.1 no service here"}, 2,
       [] { throw EReplyError(kGreetingStep, {"554 5.7.1 no service here"}, 554); },
       "the server refused the session: 554 5.7.1 no service here"},
      {"end of the message", {"220 hi", "DATA", "354 go", "Subject: x", "552 5.3.4 too big"}, 6,
       [] { throw EReplyError(kMessageStep, {"552 5.3.4 too big"}, 552); }, "the message refused: 552 5.3.4 too big"},
      {"STARTTLS wanted", {"220 hi", "EHLO s", "250 ok", "MAIL FROM:<a@s>", "530 5.7.0 Must issue a STARTTLS command first"},
       5, [] { throw EReplyError("MAIL FROM:<a@s>", {"530 5.7.0 Must issue a STARTTLS command first"}, 530); },
       "MAIL FROM:<a@s> refused: 530 5.7.0 Must issue a STARTTLS command first..."},
      {"refused connection", {}, 1, [] { throw ESocketError("Winsock Error", platform::kWsaEconnrefused); },
       "connection refused by mail.example.com:587"},
      {"reset", {"220 hi", "EHLO s"}, 2, [] { throw ESocketError("Winsock Error", platform::kWsaEconnreset); },
       "the server reset the connection during EHLO s"},
      {"unknown host", {}, 1, [] { throw ESocketError("Winsock Error", platform::kWsaHostNotFound); },
       "cannot resolve host mail.example.com"},
      {"closed", {"220 hi", "HELO s"}, 2, [] { throw ESocketError("Connection closed by the server"); },
       "the server closed the connection during HELO s"},
      {"login", {}, 2, [] { throw ELoginError("AUTH PLAIN refused: 535 5.7.8 bad"); }, "AUTH PLAIN refused: 535 5.7.8 bad"},
      {"address without an ASCII form", {"220 hi", "EHLO s", "250 ok"}, 5,
       [] { throw EAddressFormError("the server does not accept international addresses (no SMTPUTF8): j\xC3\xB6rg@x"); },
       "the server does not accept international addresses (no SMTPUTF8): j\xC3\xB6rg@x"},
      {"time-out", {"220 hi", "HELO s"}, 2, [] { throw ETimedOutError(); },
       "timed out waiting for the server's reply to HELO s after 60 seconds"},
      {"time-out before the greeting", {}, 2, [] { throw ETimedOutError(); },
       "timed out waiting for the server's greeting after 60 seconds"},
      {"login over plain text", {"220 hi", "EHLO s", "250 AUTH PLAIN"}, 2,
       [] { throw ETlsError("refusing to send the password over an unencrypted connection; set Security = \"starttls\""); },
       "refusing to send the password over an unencrypted connection; set Security = \"starttls\""},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      // Reached only if raise returns. FAIL leaves the whole test function, so the cases after
      // this one do not run.
      FAIL() << "nothing raised";
    } catch (const std::exception& error) {
      TFailureContext context;
      context.log = testing_support::TypedLog(c.log);
      context.phase = static_cast<TPhase>(c.phase);
      context.started = true;
      // The two cases in phase 1, the refused connection and the unknown host, fail before there
      // is a connection.
      context.connected = c.phase != 1;
      context.host = "mail.example.com";
      context.port = 587;
      // Ends up in the time-out texts as "after 60 seconds".
      context.waitSeconds = 60;
      // Classified inside the handler, while the caught exception still exists.
      const std::string text = FailureText(ClassifyFailure(error, context));
      EXPECT_EQ(text.find("--"), std::string::npos) << "a command-line option in a script's text: " << text;
      // The size check comes first because size() - 3 would wrap around for a shorter text and
      // compare would then throw. It also keeps a bare "..." from matching every text.
      if (c.expected.size() > 3 && c.expected.compare(c.expected.size() - 3, 3, "...") == 0) {
        const std::string start = c.expected.substr(0, c.expected.size() - 3);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(text.rfind(start, 0), 0u) << text;
        // More than ten characters must follow the reply, so stray punctuation does not pass for a
        // hint.
        EXPECT_GT(text.size(), start.size() + 10) << "no hint: " << text;
      } else {
        EXPECT_EQ(text, c.expected);
      }
    }
  }
}

// A failure of one server of a list, as the list's failover records it.
TFailure ServerFailure(const std::string& host, std::uint16_t port, const std::exception& error, bool connected) {
  // The log stays empty, so a time-out classified here counts as waiting for the greeting.
  TFailureContext context;
  context.phase = connected ? TPhase::Connected : TPhase::Preparing;
  context.started = true;
  context.connected = connected;
  context.host = host;
  context.port = port;
  // One second, so that the list's text also shows the singular "after 1 second".
  context.waitSeconds = 1;
  return ClassifyFailure(error, context);
}

TEST(SessionFailure, AListOfServersNamesEachWithItsCauseInTheOrderTried) {
  // The server tried last is the main failure and the ones before it hang on it. Its IPv6 address
  // is given bare; the brackets in "[2001:db8::1]:25" are added by the text.
  TFailure last = ServerFailure("2001:db8::1", 25, EReplyError(kGreetingStep, {"421 4.3.2 busy"}, 421), true);
  last.earlierServers = {
      ServerFailure("mail1.example.com", 587, ESocketError("Winsock Error", platform::kWsaEconnrefused), false),
      ServerFailure("absent.example.com", 587, ESocketError("Winsock Error", platform::kWsaHostNotFound), false),
      ServerFailure("mail3.example.com", 587, ETimedOutError(), true),
  };
  // The first two causes already name their host and stand as they are. The time-out and the
  // refused greeting do not, so host and port are put in front of them. The last server's cause
  // closes the list.
  EXPECT_EQ(FailureText(last),
            "no server took the session: connection refused by mail1.example.com:587; "
            "cannot resolve host absent.example.com; "
            "mail3.example.com:587: timed out waiting for the server's greeting after 1 second; "
            "[2001:db8::1]:25: the server refused the session: 421 4.3.2 busy");
  // Without earlier servers the same failure loses both the opening words and the host and port
  // prefix.
  last.earlierServers.clear();
  EXPECT_EQ(FailureText(last), "the server refused the session: 421 4.3.2 busy") << "a single server reads as before";
}

TEST(SessionFailure, OnlyFailuresBeforeTheEnvelopeGoOnToTheNextServer) {
  const struct {
    const char* name;
    std::function<void()> raise;
    // Whether the next server is tried. Even a permanent 554 greeting moves on, while a cancel, a
    // refused login or an address the server cannot take ends the attempt.
    bool next;
  } cases[] = {
      {"refused", [] { throw ESocketError("Winsock Error", platform::kWsaEconnrefused); }, true},
      {"unknown host", [] { throw ESocketError("Winsock Error", platform::kWsaHostNotFound); }, true},
      {"name server silent", [] { throw ESocketError("Winsock Error", platform::kWsaTryAgain); }, true},
      {"time-out", [] { throw ETimedOutError(); }, true},
      {"TLS", [] { throw ETlsError("TLS handshake failed: bad certificate"); }, true},
      {"greeting 421", [] { throw EReplyError(kGreetingStep, {"421 busy"}, 421); }, true},
      {"greeting 554", [] { throw EReplyError(kGreetingStep, {"554 go away"}, 554); }, true},
      {"closed", [] { throw ESocketError("Connection closed by the server"); }, true},
      {"canceled", [] { throw ECanceledError(); }, false},
      {"login refused", [] { throw ELoginError("AUTH PLAIN refused: 535 5.7.8 bad"); }, false},
      {"address form", [] { throw EAddressFormError("no SMTPUTF8"); }, false},
  };
  for (const auto& c : cases) {
    try {
      c.raise();
      FAIL() << "nothing raised";
    } catch (const std::exception& error) {
      // Every case gets the same host, port and connected state, even the refused connection, so
      // only the exception can make the answers differ.
      EXPECT_EQ(TriesNextServer(ServerFailure("mail.example.com", 25, error, true)), c.next) << c.name;
    }
  }
}

}  // namespace
}  // namespace smtpqel
