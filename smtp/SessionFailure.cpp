/*
 * Turns the exception that ended a session into a TFailure record and that record into one line of
 * text. ClassifyFailure copies the session's facts, has StepInProgress work out the step from the
 * phase and the log, then picks the kind by the exception's class. FailureText chooses the wording
 * by that kind, for one server or for a list. Between the two, TriesNextServer reads the kind to
 * decide whether another server may be tried. Nothing is kept between calls, so the wording rests
 * on what was stored in the record.
 */
#include "smtp/SessionFailure.h"

#include "encoders/MIMEError.h"
#include "mailbase/MailErrors.h"
#include "platform/Platform.h"
#include "smtp/ReplyError.h"
#include "smtp/ReplyHints.h"
#include "smtp/ReplyJudge.h"

namespace smtpqel {

namespace {

namespace net = platform;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "host:25", "[2001:db8::1]:25".
std::string Endpoint(const TFailure& failure) {
  // A colon in the host marks a bare IPv6 address; the brackets keep its own colons apart from the
  // one before the port.
  const bool bare6 = failure.host.find(':') != std::string::npos;
  return (bare6 ? "[" + failure.host + "]" : failure.host) + ":" + std::to_string(failure.port);
}

std::string Seconds(int n) { return std::to_string(n) + (n == 1 ? " second" : " seconds"); }

// The name lookup codes decide alone. For the rest the same number means two things: a reset
// before the connection was up is Unreachable, after it ConnectionLost.
TFailureKind SocketKind(int code, bool connected) {
  switch (code) {
    case net::kWsaHostNotFound:
    case net::kWsaNoData:
      return TFailureKind::HostUnknown;
    case net::kWsaTryAgain:
      return TFailureKind::NameServerSilent;
    case net::kWsaNoRecovery:
      return TFailureKind::NameServerFailed;
    default:
      return connected ? TFailureKind::ConnectionLost : TFailureKind::Unreachable;
  }
}

// A socket failure before the connection was up: which way it could not be reached.
std::string UnreachableText(const TFailure& failure) {
  const std::string endpoint = Endpoint(failure);
  switch (failure.socketCode) {
    case net::kWsaEconnrefused:
      return "connection refused by " + endpoint;
    case net::kWsaEtimedout:
      return "timed out connecting to " + endpoint;
    case net::kWsaEhostunreach:
      return "no route to host " + failure.host;
    case net::kWsaEnetunreach:
    case net::kWsaEnetdown:
      return "network unreachable: cannot reach " + endpoint;
    case net::kWsaEconnreset:
      return "connection reset by " + endpoint;
    default:
      return "cannot connect to " + endpoint + " (socket error " + std::to_string(failure.socketCode) + ")";
  }
}

std::string LostText(const TFailure& failure) {
  const std::string during = failure.step == "the greeting" ? " before its greeting" : " during " + failure.step;
  switch (failure.socketCode) {
    case net::kWsaEconnreset:
      return "the server reset the connection" + during;
    // Zero, the default when no socket error was recorded, is worded as a close by the server,
    // like the codes for a connection that is already gone.
    case 0:
    case net::kWsaEconnaborted:
    case net::kWsaEshutdown:
    case net::kWsaEnotconn:
      return "the server closed the connection" + during;
    default:
      return "the connection to " + Endpoint(failure) + " failed" + during + " (socket error " +
             std::to_string(failure.socketCode) + ")";
  }
}

std::string TimedOutText(const TFailure& failure) {
  const std::string after = " after " + Seconds(failure.waitSeconds);
  // Tested before the step: with no command logged yet the step is "the greeting" as well, and a
  // failed connect would read as a silent server.
  if (!failure.connected) return "timed out connecting to " + Endpoint(failure) + after;
  if (failure.step == "the greeting") return "timed out waiting for the server's greeting" + after;
  return "timed out waiting for the server's reply to " + failure.step + after;
}

// A mail error that is no server's refusal: a check of the message before
// the session, or a reply that breaks the protocol.
void ClassifyMailError(const TFailureContext& context, TFailure& failure) {
  // Before the first phase no server has been contacted, so the message itself is at fault;
  // afterwards the error is put down to what the server sent.
  failure.kind = context.started ? TFailureKind::Malformed : TFailureKind::LocalCheck;
}

}  // namespace

std::string RefusalLine(const std::string& step, const std::vector<std::string>& lines) {
  const TServerReply reply = ParseServerReply(lines);
  if (step != kGreetingStep) return RefusalText(step, reply);
  // The empty step keeps a colon such as the one in "RCPT TO:" out of the text, so the cut falls
  // after the first colon of the refusal wording. Without any colon, npos + 1 wraps to 0 and the
  // whole text is kept.
  const std::string text = RefusalText("", reply);
  return "the server refused the session:" + text.substr(text.find(':') + 1);
}

bool IsReplyLine(std::string_view line) {
  if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) return false;
  // The length test comes first so that line[3] is read only when it exists: "250", "250 OK" and
  // "250-SIZE" pass, "2500" does not.
  return line.size() == 3 || line[3] == ' ' || line[3] == '-';
}

std::string StepInProgress(const std::vector<TLogEntry>& log, TPhase phase) {
  if (AnswersMessage(phase)) return "the message";
  if (phase == TPhase::Closing) return "QUIT";
  // Greeting, HELO and envelope: every command is logged before it is sent,
  // so the last command after the last reply is the one awaiting its answer.
  // What TLS gave and the component's notes are no commands.
  for (auto entry = log.rbegin(); entry != log.rend(); ++entry) {
    switch (entry->kind) {
      case TLogKind::Tls:
      case TLogKind::Note:
      case TLogKind::Failure:
        continue;
      case TLogKind::Reply:
        // The last command already has its reply, so the failure fell between two commands and no
        // logged one can be named.
        return "the next command";
      case TLogKind::Command:
      case TLogKind::MessageLine:
        return entry->text;
    }
  }
  return "the greeting";
}

TFailure ClassifyFailure(const std::exception& error, const TFailureContext& context) {
  TFailure failure;
  failure.phase = context.phase;
  failure.connected = context.connected;
  failure.host = context.host;
  failure.port = context.port;
  failure.waitSeconds = context.waitSeconds;
  failure.security = context.security;
  failure.tlsFromFirstByte = context.tlsFromFirstByte;
  failure.step = StepInProgress(context.log, context.phase);
  // Message() keeps the whole text, where what() would stop at a NUL. An exception outside this
  // family is Internal at once and never reaches the casts below.
  if (const auto* e = dynamic_cast<const Exception*>(&error)) {
    failure.detail = e->Message();
  } else {
    failure.kind = TFailureKind::Internal;
    failure.detail = error.what();
    return failure;
  }
  // The most derived classes first: a TLS failure is a socket failure, a
  // login failure a mail error.
  if (dynamic_cast<const ECanceledError*>(&error)) {
    failure.kind = TFailureKind::Canceled;
  } else if (const auto* e = dynamic_cast<const ETlsError*>(&error)) {
    failure.kind = TFailureKind::Tls;
    failure.tlsCause = e->Cause();
  } else if (dynamic_cast<const ELoginError*>(&error)) {
    failure.kind = TFailureKind::Login;
  } else if (dynamic_cast<const EAddressFormError*>(&error)) {
    failure.kind = TFailureKind::Other;  // no reply is at fault: the words say why
  } else if (const auto* e = dynamic_cast<const ESocketError*>(&error)) {
    failure.socketCode = e->Code();
    failure.kind = SocketKind(e->Code(), context.connected);
  } else if (dynamic_cast<const ETimedOutError*>(&error)) {
    failure.kind = TFailureKind::TimedOut;
  } else if (const auto* e = dynamic_cast<const EReplyError*>(&error)) {
    // The dialogue names the step and keeps the whole reply.
    failure.step = e->Step();
    failure.reply = e->Lines();
    // The first digit decides: 451 gives 4, Refused and temporary; 550 gives 5, Refused for good;
    // 354 gives 3, Unexpected.
    const int kind = e->Code() / 100;
    failure.kind = kind == 4 || kind == 5 ? TFailureKind::Refused : TFailureKind::Unexpected;
    failure.temporary = kind == 4;
  } else if (dynamic_cast<const EUnmetRequirementError*>(&error)) {
    // As Other, the message is shown as it was thrown and TriesNextServer does not move on to
    // another server.
    failure.kind = TFailureKind::Other;
  } else if (dynamic_cast<const EMailError*>(&error)) {
    ClassifyMailError(context, failure);
  } else if (dynamic_cast<const EMIMEError*>(&error)) {
    // Only the body can raise it: the component absorbs the attachments' own.
    failure.kind = TFailureKind::BodyEncoding;
  } else if (dynamic_cast<const EFOpenError*>(&error) || dynamic_cast<const EStreamError*>(&error)) {
    failure.kind = TFailureKind::LocalFile;
  }
  // A member of the family that no cast matched keeps the default kind, Other, and is shown by its
  // detail.
  return failure;
}

bool IsTrustRefusal(const TFailure& failure) {
  return failure.kind == TFailureKind::Tls &&
         (failure.tlsCause == platform::TlsFailure::Certificate || failure.tlsCause == platform::TlsFailure::Version);
}

// Looks at the kind alone, not at the phase: a refused RCPT TO would also give true. The caller
// must ask only about failures before the envelope, as OpenSession does by catching just those of
// Prepare and Handshake.
bool TriesNextServer(const TFailure& failure) {
  switch (failure.kind) {
    case TFailureKind::HostUnknown:
    case TFailureKind::NameServerSilent:
    case TFailureKind::NameServerFailed:
    case TFailureKind::Unreachable:
    case TFailureKind::ConnectionLost:
    case TFailureKind::TimedOut:
    case TFailureKind::Tls:
    case TFailureKind::Refused:
    case TFailureKind::Unexpected:
    case TFailureKind::Malformed:
      return true;
    // A kind not named above ends the list, so a newly added one must be listed here to let the
    // next server be tried.
    default:
      return false;
  }
}

namespace {

// Declared ahead because ServerListText calls it; the unnamed namespace reopened below is the same
// one, so this is the function defined there.
std::string OneServerText(const TFailure& failure);

// Each server's words, named by its endpoint unless they name it already.
std::string ServerListText(const TFailure& last) {
  std::string text = "no server took the session: ";
  auto add = [&text](const TFailure& failure, bool first) {
    if (!first) text += "; ";
    const std::string words = OneServerText(failure);
    // "connection refused by mx1:25" stays as it is, while "the server closed the connection
    // before its greeting" gets "mx1:25: " in front. An empty host is found in any text and adds
    // nothing.
    if (words.find(failure.host) == std::string::npos) text += Endpoint(failure) + ": ";
    text += words;
  };
  for (std::size_t i = 0; i < last.earlierServers.size(); ++i) add(last.earlierServers[i], i == 0);
  // Never the first entry, since FailureText comes here only when earlierServers is not empty.
  add(last, false);
  return text;
}

}  // namespace

std::string FailureText(const TFailure& failure) {
  // OneServerText ignores earlierServers. OpenSession empties that list in its copy before asking
  // for the words, so its note speaks of one server only.
  return failure.earlierServers.empty() ? OneServerText(failure) : ServerListText(failure);
}

namespace {

std::string OneServerText(const TFailure& failure) {
  // Names every kind and has no default, so a compiler can warn when a new kind lacks its words.
  switch (failure.kind) {
    case TFailureKind::HostUnknown:
      return "cannot resolve host " + failure.host;
    case TFailureKind::NameServerSilent:
      return "cannot resolve host " + failure.host + ": no answer from the name server (try again later)";
    case TFailureKind::NameServerFailed:
      return "cannot resolve host " + failure.host + ": the name server failed";
    case TFailureKind::Unreachable:
      return UnreachableText(failure);
    case TFailureKind::ConnectionLost:
      return LostText(failure);
    case TFailureKind::TimedOut:
      return TimedOutText(failure);
    case TFailureKind::Refused:
      return RefusalLine(failure.step, failure.reply);
    case TFailureKind::Unexpected:
      return failure.step + " got a reply that does not belong to it: " + OneLine(failure.reply);
    case TFailureKind::Malformed:
      // Without a connection there was no reply to blame: the error arose while the session was
      // still being prepared.
      if (!failure.connected) return "cannot reach " + Endpoint(failure) + ": " + failure.detail;
      return "the server's reply makes no sense: " + failure.detail;
    case TFailureKind::BodyEncoding:
      return "the body cannot be encoded: " + failure.detail;
    case TFailureKind::Internal:
      return "internal error: " + failure.detail;
    case TFailureKind::LocalCheck:
    case TFailureKind::Canceled:
    case TFailureKind::Tls:
    case TFailureKind::Login:
    case TFailureKind::LocalFile:
    case TFailureKind::Other:
      // Their messages already say what went wrong in words.
      break;
  }
  return failure.detail;
}

}  // namespace

}  // namespace smtpqel
