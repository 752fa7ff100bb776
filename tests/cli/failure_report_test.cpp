// The words and exit status for each way a send can end badly. The end-to-end
// test shows the common ones against a real server; this table covers the
// ones no loopback test can produce (name server answers, resets) and pins the
// step named in each line.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/FailureReport.h"
#include "mailbase/ServerAddress.h"
#include "smtp/ReplyError.h"
#include "support/TypedLog.h"
#include "encoders/MIMEError.h"
#include "mailbase/MailErrors.h"

namespace smtpqel::cli {
namespace {

// The session as the component saw it: the port is the one it used.
TFailureContext Before(const std::string& server) {
  // The state before a connection exists: `connected` and the log keep their defaults, so a socket
  // error or timeout here is worded as a failure to connect. Tests that need a live session start
  // from this and add to it in During.
  TFailureContext facts;
  const ServerAddress address = SplitServer(server);
  facts.host = address.host;
  facts.port = address.port != 0 ? address.port : 25;
  // This flag changes the meaning of the same exception type. An EMailError with a default context
  // is a usage error ("cannot send this message"), with this one it is a connection failure
  // ("cannot reach odd.host:25"), and once connected it is a reply that makes no sense.
  facts.started = true;
  facts.phase = TPhase::Preparing;
  facts.waitSeconds = 60;
  return facts;
}

TFailureContext During(TPhase phase, std::vector<std::string> log, int timeout = 60) {
  TFailureContext facts = Before("127.0.0.1:2525");
  facts.connected = true;
  facts.phase = phase;
  // The cases write the dialogue as plain strings for legibility; the context takes typed entries,
  // so the helper converts them. An empty list means that no greeting has arrived yet.
  facts.log = testing_support::TypedLog(log);
  facts.waitSeconds = timeout;
  // A mode named: the hints about auto mode's port mix-ups have cases of their own.
  facts.security = tsNone;
  return facts;
}

const std::vector<std::string> kUpToRecipient = {"220 ready", "HELO x.org", "250 hi", "MAIL FROM:<a@x.org>", "250 ok",
                                                 "RCPT TO:<b@y.org>"};

// Both lists are taken by value, so the insertion works on a copy and the shared kUpToRecipient
// stays as it is for the other cases.
std::vector<std::string> Plus(std::vector<std::string> lines, std::vector<std::string> more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// One row of the tables: what was thrown, the state of the session at that moment, and the status
// and exact text the user should get. The same exception appears in several rows with different
// facts, since the facts decide much of the wording.
struct FailureCase {
  // Also becomes the end of the test's name through the lambda that closes each table, so it must
  // be unique within its table and made of letters, digits or underscores.
  const char* name;
  // Held by pointer to the base class because a std::exception copied by value would be sliced,
  // losing the derived type and data that classification needs. Sharing lets googletest copy the
  // rows freely. It must not be null, since the test dereferences it.
  std::shared_ptr<std::exception> error;
  TFailureContext facts;
  ExitStatus status;
  std::string line;
};

// E is named by the caller and the argument types are deduced, so Raised<ESocketError>("Winsock
// Error", 10061) and Raised<ETimedOutError>() both work. Nothing is thrown: the object is built as
// the derived type and returned as a pointer to its base.
template <class E, class... A>
std::shared_ptr<std::exception> Raised(A... args) {
  return std::make_shared<E>(args...);
}

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of FailureCase. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// A refusal as the dialogue raises it: the step and the whole reply.
std::shared_ptr<std::exception> Refusal(const std::string& step, std::vector<std::string> lines) {
  // The code comes from the first three characters of the last line, so the list must not be empty
  // and that line must start with digits: {"551-first", "551 of two"} gives 551. It is read before
  // the next statement moves the lines away.
  const int code = std::stoi(lines.back().substr(0, 3));
  // The lines go in unjoined. The expected text shows how they are worded later: the code once,
  // then the texts joined by a space, as in "551 first of two". A bare "452" stays just the code.
  return std::make_shared<EReplyError>(step, std::move(lines), code);
}

// An empty fixture is enough, as a row carries its whole state. Both tables below instantiate it,
// so a row added to either runs through the same checks.
class Failures : public testing::TestWithParam<FailureCase> {};

TEST_P(Failures, NameTheCauseInWords) {
  const FailureCase& c = GetParam();
  // Two stages: classification works out from the exception and the facts what went wrong, then
  // description turns that into the status and the words. Passing the error by reference keeps its
  // derived type visible to the first stage.
  const Failure failure = DescribeFailure(ClassifyFailure(*c.error, c.facts));
  EXPECT_EQ(failure.status, c.status);
  // The whole text is compared, so any change of wording, punctuation or quoted port has to be
  // made in the table as well.
  EXPECT_EQ(failure.line, c.line);
  // Guards the table itself too: a row whose expected text held a line break would pass the
  // comparison above, yet the report must stay on one line.
  EXPECT_EQ(failure.line.find('\n'), std::string::npos);
}

// Rows differ in small ways that matter. Socket codes 11001, 11002, 10061 and 10065 have wording
// of their own, while 10055 falls back to showing its number. Replies split by first digit: 451 is
// RefusedForNow with advice to try later, 550 is Rejected. A timeout names the pending step: with
// an empty log, or one holding just the TLS line, that is the greeting; after "HELO x.org" it is
// the reply to HELO; after "354 go" and a header it is the reply to the message.
INSTANTIATE_TEST_SUITE_P(
    FailureReport, Failures,
    testing::Values(
        FailureCase{"UnknownHost", Raised<ESocketError>("Winsock Error", 11001), Before("no.such.host:25"),
                    ExitStatus::ConnectionFailed, "cannot resolve host no.such.host"},
        FailureCase{"NameServerSilent", Raised<ESocketError>("Winsock Error", 11002), Before("mx.example.com"),
                    ExitStatus::ConnectionFailed,
                    "cannot resolve host mx.example.com: no answer from the name server (try again later)"},
        FailureCase{"RefusedWithPort", Raised<ESocketError>("Winsock Error", 10061), Before("127.0.0.1:2525"),
                    ExitStatus::ConnectionFailed,
                    "connection refused by 127.0.0.1:2525 (no mail server listening there?)"},
        FailureCase{"RefusedOnTheSmtpPort", Raised<ESocketError>("Winsock Error", 10061), Before("mx.example.com"),
                    ExitStatus::ConnectionFailed,
                    "connection refused by mx.example.com:25 (no mail server listening there?)"},
        FailureCase{"Unreachable", Raised<ESocketError>("Winsock Error", 10065), Before("10.9.9.9"),
                    ExitStatus::ConnectionFailed, "no route to host 10.9.9.9"},
        FailureCase{"OtherSocketError", Raised<ESocketError>("Winsock Error", 10055), Before("h"),
                    ExitStatus::ConnectionFailed, "cannot connect to h:25 (socket error 10055)"},
        FailureCase{"ResetBeforeGreeting", Raised<ESocketError>("Winsock Error", 10054),
                    During(TPhase::Connected, {}), ExitStatus::ConnectionFailed,
                    "the server reset the connection before its greeting"},
        FailureCase{"ClosedDuringRecipient", Raised<ESocketError>("Winsock Error", 0),
                    During(TPhase::Envelope, kUpToRecipient), ExitStatus::ConnectionFailed,
                    "the server closed the connection during RCPT TO:<b@y.org>"},
        FailureCase{"ConnectTimeout", Raised<ETimedOutError>(), Before("10.0.0.1"), ExitStatus::TimedOut,
                    "timed out connecting to 10.0.0.1:25 after 60 seconds"},
        FailureCase{"SilentServer", Raised<ETimedOutError>(), During(TPhase::Connected, {}, 1), ExitStatus::TimedOut,
                    "timed out waiting for the server's greeting after 1 second"},
        FailureCase{"SilentAfterImplicitTls", Raised<ETimedOutError>(),
                    During(TPhase::Connected, {"TLS: TLSv1.3, subject CN=x, issuer CN=y, verified"}, 5),
                    ExitStatus::TimedOut, "timed out waiting for the server's greeting after 5 seconds"},
        FailureCase{"SilentAfterHelo", Raised<ETimedOutError>(), During(TPhase::Connected, {"220 ready", "HELO x.org"}, 5),
                    ExitStatus::TimedOut, "timed out waiting for the server's reply to HELO x.org after 5 seconds"},
        FailureCase{"SilentAfterMessage", Raised<ETimedOutError>(),
                    During(TPhase::Attachments, Plus(kUpToRecipient, {"250 ok", "DATA", "354 go", "Subject:  x"})),
                    ExitStatus::TimedOut, "timed out waiting for the server's reply to the message after 60 seconds"},
        FailureCase{"RejectedRecipient", Refusal("RCPT TO:<b@y.org>", {"550 5.1.1 No such user"}),
                    During(TPhase::Envelope, Plus(kUpToRecipient, {"550 5.1.1 No such user"})), ExitStatus::Rejected,
                    "RCPT TO:<b@y.org> refused: 550 5.1.1 No such user"},
        FailureCase{"RejectedInsideMultiLineReply", Refusal("RCPT TO:<b@y.org>", {"551-first", "551 of two"}),
                    During(TPhase::Envelope, Plus(kUpToRecipient, {"551-first of two"})), ExitStatus::Rejected,
                    "RCPT TO:<b@y.org> refused: 551 first of two"},
        FailureCase{"GreylistedRecipient", Refusal("RCPT TO:<b@y.org>", {"451 4.7.1 greylisted"}),
                    During(TPhase::Envelope, Plus(kUpToRecipient, {"451-4.7.1 greylisted"})),
                    ExitStatus::RefusedForNow,
                    "the server refused for now; try again later: RCPT TO:<b@y.org> refused: 451 4.7.1 greylisted"},
        FailureCase{"BusyGreeting", Refusal(kGreetingStep, {"421 too busy"}), During(TPhase::Connected, {"421 too busy"}),
                    ExitStatus::RefusedForNow, "the server refused for now; try again later: the server refused the session: 421 too busy"},
        FailureCase{"MessageDeferred", Refusal(kMessageStep, {"452"}),
                    During(TPhase::Body, Plus(kUpToRecipient, {"250 ok", "DATA", "354 go", "Subject:  x", "452"})),
                    ExitStatus::RefusedForNow, "the server refused for now; try again later: the message refused: 452"},
        FailureCase{"RejectedWithABareCode", Refusal("DATA", {"554"}),
                    During(TPhase::Envelope, Plus(kUpToRecipient, {"250 ok", "DATA", "554"})), ExitStatus::Rejected,
                    "DATA refused: 554"},
        FailureCase{"RejectedGreeting", Refusal(kGreetingStep, {"554 go away"}), During(TPhase::Connected, {"554 go away"}),
                    ExitStatus::Rejected, "the server refused the session: 554 go away"},
        FailureCase{"RejectedMessage", Refusal(kMessageStep, {"552 too big"}),
                    During(TPhase::Body, Plus(kUpToRecipient, {"250 ok", "DATA", "354 go", "Subject:  x", "552 too big"})),
                    ExitStatus::Rejected, "the message refused: 552 too big"},
        FailureCase{"ReplyThatIsNoReply", Raised<EMailError>("reply without a code: hello"),
                    During(TPhase::Connected, {}), ExitStatus::OtherFailure,
                    "the server's reply makes no sense: reply without a code: hello"},
        FailureCase{"MessageCheckBeforeAnySession", Raised<EMailError>("Subject holds a line break"), TFailureContext{},
                    ExitStatus::UsageError, "cannot send this message: Subject holds a line break"},
        FailureCase{"LookupUnusable", Raised<EMailError>("Error resolving remote host"), Before("odd.host"),
                    ExitStatus::ConnectionFailed, "cannot reach odd.host:25: Error resolving remote host"},
        // No line length limits the body any more: the hint about one is gone.
        FailureCase{"BodyEncoderFailure", Raised<EMIMEError>("Out of room"),
                    During(TPhase::Connected, {"220 ready", "HELO x.org", "250 hi"}), ExitStatus::LocalFileError,
                    "the body cannot be encoded: Out of room"},
        // The component names its members; the command line names its options instead.
        FailureCase{"PlainTextLoginNamesTheOption",
                    Raised<ETlsError>("refusing to send the password over an unencrypted connection; set Security = \"starttls\""),
                    During(TPhase::Connected, {"220 ready", "EHLO x.org", "250 AUTH PLAIN"}), ExitStatus::ConnectionFailed,
                    "refusing to send the password over an unencrypted connection; use --tls starttls"},
        FailureCase{"RequireTlsNamesTheOption",
                    Raised<EUnmetRequirementError>("RequireTLS is set but the server does not offer REQUIRETLS; nothing was sent"),
                    During(TPhase::Envelope, {"220 ready", "EHLO x.org", "250 STARTTLS", "220 go", "TLS: TLSv1.3",
                                              "EHLO x.org", "250 SIZE 1000"}),
                    ExitStatus::OtherFailure,
                    "--require-tls is given but the server does not offer REQUIRETLS; nothing was sent"},
        FailureCase{"ImplicitTlsPortRefused", Raised<ESocketError>("Winsock Error", 10061),
                    [] { TFailureContext f = Before("127.0.0.1"); f.port = 465; return f; }(),
                    ExitStatus::ConnectionFailed,
                    "connection refused by 127.0.0.1:465 (no mail server listening there?)"},
        FailureCase{"UnexpectedException", Raised<std::runtime_error>("boom"), TFailureContext{},
                    ExitStatus::OtherFailure, "internal error: boom"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A session in a given mode: the port and the protection decide the hints.
TFailureContext InMode(TSecurity security, std::uint16_t port, bool tlsFromFirstByte, std::vector<std::string> log) {
  // During comes first because it sets port 2525 and security tsNone, which the assignments below
  // replace; the other way round the mode under test would be lost. The 10 is the wait in seconds
  // that the timeout rows quote.
  TFailureContext facts = During(TPhase::Connected, std::move(log), 10);
  facts.security = security;
  facts.port = port;
  // Given apart from the mode because auto mode can go either way: the rows pair tsAuto with true
  // on port 465 and with false on ports 25, 587 and 2465.
  facts.tlsFromFirstByte = tlsFromFirstByte;
  return facts;
}

// The same error serves several rows and the hint test below, so that only the session differs
// between them. With TLS from the first byte it earns the hint about plain SMTP; after a STARTTLS
// exchange it does not. The failure kind in the second argument sets it apart from a certificate
// or version refusal, which ends in TrustRefused.
const std::shared_ptr<std::exception> kNotTls =
    Raised<ETlsError>("TLS handshake failed: the server's answer is not TLS (wrong version number)", platform::TlsFailure::NotTls);

// A refused certificate or TLS version will not mend by trying again: its own
// status. Other TLS failures stay connection failures; the two port mix-ups
// get their hint, and only they.
INSTANTIATE_TEST_SUITE_P(
    TrustAndPortHints, Failures,
    testing::Values(
        FailureCase{"CertificateExpired",
                    Raised<ETlsError>("TLS handshake failed: the certificate has expired", platform::TlsFailure::Certificate),
                    InMode(tsStartTLS, 587, false, {"220 ready", "EHLO x.org", "250 STARTTLS", "STARTTLS", "220 go"}),
                    ExitStatus::TrustRefused, "TLS handshake failed: the certificate has expired"},
        FailureCase{"CertificateUntrustedFromTheFirstByte",
                    Raised<ETlsError>("TLS handshake failed: the certificate is not trusted", platform::TlsFailure::Certificate),
                    InMode(tsAuto, 465, true, {}), ExitStatus::TrustRefused,
                    "TLS handshake failed: the certificate is not trusted"},
        FailureCase{"NoCommonVersion",
                    Raised<ETlsError>("TLS handshake failed: the server offers no TLS version we accept (TLS 1.2 or later)",
                                      platform::TlsFailure::Version),
                    InMode(tsImplicitTLS, 465, true, {}), ExitStatus::TrustRefused,
                    "TLS handshake failed: the server offers no TLS version we accept (TLS 1.2 or later)"},
        FailureCase{"ClosedInTheHandshake", Raised<ETlsError>("TLS handshake failed: the server closed the connection"),
                    InMode(tsImplicitTLS, 465, true, {}), ExitStatus::ConnectionFailed,
                    "TLS handshake failed: the server closed the connection"},
        FailureCase{"NoStartTls", Raised<ETlsError>("the server does not offer STARTTLS"),
                    InMode(tsStartTLS, 587, false, {"220 ready", "EHLO x.org", "250 SIZE 1000"}),
                    ExitStatus::ConnectionFailed, "the server does not offer STARTTLS"},
        FailureCase{"PlainGreetingToTls", kNotTls, InMode(tsImplicitTLS, 2525, true, {}), ExitStatus::ConnectionFailed,
                    "TLS handshake failed: the server's answer is not TLS (wrong version number); "
                    "this port speaks plain SMTP first: use --tls starttls"},
        FailureCase{"PlainGreetingToTlsInAutoModeOn465", kNotTls, InMode(tsAuto, 465, true, {}),
                    ExitStatus::ConnectionFailed,
                    "TLS handshake failed: the server's answer is not TLS (wrong version number); "
                    "this port speaks plain SMTP first: use --tls starttls"},
        // After STARTTLS's 220 the port did speak plain SMTP first: no mix-up of ports.
        FailureCase{"NotTlsAfterStartTls", kNotTls,
                    InMode(tsStartTLS, 587, false, {"220 ready", "EHLO x.org", "250 STARTTLS", "STARTTLS", "220 go"}),
                    ExitStatus::ConnectionFailed, "TLS handshake failed: the server's answer is not TLS (wrong version number)"},
        FailureCase{"SilentInAutoMode", Raised<ETimedOutError>(), InMode(tsAuto, 2465, false, {}), ExitStatus::TimedOut,
                    "timed out waiting for the server's greeting after 10 seconds; "
                    "if this port expects TLS from the first byte, use --tls tls"},
        FailureCase{"SilentInAutoModeOn25", Raised<ETimedOutError>(), InMode(tsAuto, 25, false, {}), ExitStatus::TimedOut,
                    "timed out waiting for the server's greeting after 10 seconds"},
        FailureCase{"SilentInAutoModeOn587", Raised<ETimedOutError>(), InMode(tsAuto, 587, false, {}),
                    ExitStatus::TimedOut, "timed out waiting for the server's greeting after 10 seconds"},
        FailureCase{"SilentWithStartTlsNamed", Raised<ETimedOutError>(), InMode(tsStartTLS, 2465, false, {}),
                    ExitStatus::TimedOut, "timed out waiting for the server's greeting after 10 seconds"},
        FailureCase{"SilentAfterTheGreetingInAutoMode", Raised<ETimedOutError>(),
                    InMode(tsAuto, 2465, false, {"220 ready", "HELO x.org"}), ExitStatus::TimedOut,
                    "timed out waiting for the server's reply to HELO x.org after 10 seconds"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A mode with its own advice (the probe) shows the line without the hint.
TEST(FailureReport, TheHintComesOffWhole) {
  // The hint is kept in a field of its own and is also part of the full line, after "; ". Removing
  // it must take the separator along, or the shortened line would end in a stray semicolon.
  const Failure hinted = DescribeFailure(ClassifyFailure(*kNotTls, InMode(tsImplicitTLS, 2525, true, {})));
  EXPECT_EQ(hinted.hint, "this port speaks plain SMTP first: use --tls starttls");
  EXPECT_EQ(LineWithoutHint(hinted), "TLS handshake failed: the server's answer is not TLS (wrong version number)");
  // Auto mode on port 25 gets no hint on a timeout, whereas the table shows port 2465 getting one.
  // It covers the other branch: with an empty hint the line must come back unchanged.
  const Failure plain = DescribeFailure(ClassifyFailure(ETimedOutError(), InMode(tsAuto, 25, false, {})));
  EXPECT_EQ(plain.hint, "");
  EXPECT_EQ(LineWithoutHint(plain), plain.line);
}

// A cancel raised by the program itself, when an attachment cannot be encoded, has to be told as a
// problem with a local file and not as a fault of the connection, although the session was already
// open.
TEST(FailureReport, OurCancelForUnencodableAttachmentsIsALocalFileError) {
  // The log stops at MAIL FROM with no recipient and no DATA, which fits the promise checked below
  // that nothing was sent.
  const TFailureContext facts = During(TPhase::Envelope, {"220 ready", "HELO x.org", "250 hi", "MAIL FROM:<a@x.org>"});
  // The final `true` tells the description that the cancel was our own. The exception and the
  // facts do not say so, which is why the caller has to pass it.
  const Failure failure = DescribeFailure(ClassifyFailure(ECanceledError(), facts), true);
  EXPECT_EQ(failure.status, ExitStatus::LocalFileError);
  // Only this phrase is pinned, unlike in the tables, so the rest of the sentence can be reworded
  // without touching the test.
  EXPECT_NE(failure.line.find("nothing was sent"), std::string::npos) << failure.line;
}

TEST(FailureReport, ReplyLines) {
  // A reply is three digits followed by the end of the line, a space, or the hyphen that marks a
  // reply with more lines to come.
  for (const char* line : {"250", "250 ok", "550-more", "354 go ahead"}) EXPECT_TRUE(IsReplyLine(line)) << line;
  // Near misses: "25" is a digit short, "2500 x" has a fourth digit where a separator belongs,
  // "25a ok" has a letter in the code, and in "Subject:  250 ok" the code is not at the start.
  // Taking such a line for a reply would confuse what the client sent with what the server
  // answered.
  for (const char* line : {"", "25", "RCPT TO:<a@x>", "2500 x", "Subject:  250 ok", "25a ok"})
    EXPECT_FALSE(IsReplyLine(line)) << line;
}

}  // namespace
}  // namespace smtpqel::cli
