#include "cli/FailureReport.h"

#include <cctype>

#include "cli/SessionPhase.h"
#include "encoders/MIMEError.h"
#include "mailbase/MailErrors.h"
#include "platform/Platform.h"
#include "smtp/SessionFailure.h"

namespace smtpqel::cli {
namespace {

namespace net = smtpqel::platform;

constexpr const char* kRefusedForNow = "the server refused for now; try again later";

std::string HostOf(const std::string& server) { return server.substr(0, server.find(':')); }

// The server as a person would look for it: with the port the session used.
std::string Endpoint(const std::string& server) {
  return server.find(':') == std::string::npos ? server + ":25" : server;
}

std::string Seconds(int n) { return std::to_string(n) + (n == 1 ? " second" : " seconds"); }

Failure SocketFailure(const ESocketError& error, const SessionFacts& facts) {
  const std::string host = HostOf(facts.server);
  const std::string endpoint = Endpoint(facts.server);
  const ExitStatus status = ExitStatus::ConnectionFailed;
  if (!facts.connected) {
    switch (error.Code()) {
      case net::kWsaHostNotFound:
      case net::kWsaNoData:
        return {status, "cannot resolve host " + host, true};
      case net::kWsaTryAgain:
        return {status, "cannot resolve host " + host + ": no answer from the name server (try again later)"};
      case net::kWsaNoRecovery:
        return {status, "cannot resolve host " + host + ": the name server failed", true};
      case net::kWsaEconnrefused:
        return {status, "connection refused by " + endpoint + " (no mail server listening there?)"};
      case net::kWsaEtimedout:
        return {status, "timed out connecting to " + endpoint};
      case net::kWsaEhostunreach:
        return {status, "no route to host " + host};
      case net::kWsaEnetunreach:
      case net::kWsaEnetdown:
        return {status, "network unreachable: cannot reach " + endpoint};
      case net::kWsaEconnreset:
        return {status, "connection reset by " + endpoint};
      default:
        return {status, "cannot connect to " + endpoint + " (socket error " + std::to_string(error.Code()) + ")"};
    }
  }
  const std::string step = StepInProgress(facts);
  const std::string during = step == "the greeting" ? " before its greeting" : " during " + step;
  switch (error.Code()) {
    case net::kWsaEconnreset:
      return {status, "the server reset the connection" + during};
    case 0:
    case net::kWsaEconnaborted:
    case net::kWsaEshutdown:
    case net::kWsaEnotconn:
      return {status, "the server closed the connection" + during};
    default:
      return {status, "the connection to " + endpoint + " failed" + during + " (socket error " +
                          std::to_string(error.Code()) + ")"};
  }
}

Failure TimeOutFailure(const SessionFacts& facts) {
  const std::string after = " after " + Seconds(facts.timeoutSeconds);
  if (!facts.connected) return {ExitStatus::TimedOut, "timed out connecting to " + Endpoint(facts.server) + after};
  const std::string step = StepInProgress(facts);
  if (step == "the greeting") return {ExitStatus::TimedOut, "timed out waiting for the server's greeting" + after};
  return {ExitStatus::TimedOut, "timed out waiting for the server's reply to " + step + after};
}

Failure MailFailure(const EMailError& error, const SessionFacts& facts) {
  // Before the first phase the component only checks the message itself.
  if (!facts.started) return {ExitStatus::UsageError, "cannot send this message: " + error.Message()};
  if (!facts.connected) return {ExitStatus::ConnectionFailed, "cannot reach " + Endpoint(facts.server) + ": " + error.Message()};
  const bool answersMessage = facts.phase == phase::kBody || facts.phase == phase::kAttachments;
  const auto refusal = FindLoggedRefusal(facts.log, error.Message(), answersMessage);
  if (!refusal) return {ExitStatus::OtherFailure, "the server's reply makes no sense: " + error.Message()};
  const std::string line = RefusalLine(*refusal);
  // A 4xx reply is temporary (RFC 5321, 4.2.1): the same message may well be
  // taken later, so a script must be able to tell it from a refusal for good.
  if (refusal->lines.back()[0] == '4') return {ExitStatus::RefusedForNow, kRefusedForNow + (": " + line)};
  return {ExitStatus::Rejected, line};
}

}  // namespace

bool IsReplyLine(const std::string& line) { return smtpqel::IsReplyLine(line); }

std::string StepInProgress(const SessionFacts& facts) {
  switch (facts.phase) {
    case phase::kHeaders:
    case phase::kBody:
    case phase::kAttachments:
      return "the message";
    case phase::kClosing:
      return "QUIT";
    default:
      break;
  }
  // Greeting, HELO and envelope: every command is logged before it is sent,
  // so the last line that is not a reply is the one awaiting its answer.
  // The line after a handshake tells what TLS gave: it is no command.
  auto last = facts.log.rbegin();
  while (last != facts.log.rend() && last->rfind("TLS: ", 0) == 0) ++last;
  if (last == facts.log.rend()) return "the greeting";
  if (!IsReplyLine(*last)) return *last;
  return "the next command";
}

Failure DescribeFailure(const std::exception& error, const SessionFacts& facts) {
  if (const auto* e = dynamic_cast<const ECanceledError*>(&error)) {
    if (facts.attachmentsUnencodable)
      return {ExitStatus::LocalFileError,
              "an attachment could not be encoded, so nothing was sent"};
    return {ExitStatus::OtherFailure, e->Message()};
  }
  // Its message already says what went wrong in words.
  if (const auto* e = dynamic_cast<const ETlsError*>(&error)) return {ExitStatus::ConnectionFailed, e->Message()};
  if (const auto* e = dynamic_cast<const ELoginError*>(&error)) return {ExitStatus::Rejected, e->Message()};
  if (const auto* e = dynamic_cast<const ESocketError*>(&error)) return SocketFailure(*e, facts);
  if (dynamic_cast<const ETimedOutError*>(&error)) return TimeOutFailure(facts);
  if (const auto* e = dynamic_cast<const EMailError*>(&error)) return MailFailure(*e, facts);
  // Only the body can raise it: the component absorbs the attachments' own.
  if (const auto* e = dynamic_cast<const EMIMEError*>(&error))
    return {ExitStatus::LocalFileError,
            "the body cannot be encoded: " + e->Message()};
  if (const auto* e = dynamic_cast<const EFOpenError*>(&error)) return {ExitStatus::LocalFileError, e->Message()};
  if (const auto* e = dynamic_cast<const EStreamError*>(&error)) return {ExitStatus::LocalFileError, e->Message()};
  if (const auto* e = dynamic_cast<const Exception*>(&error)) return {ExitStatus::OtherFailure, e->Message()};
  return {ExitStatus::OtherFailure, std::string("internal error: ") + error.what()};
}

}  // namespace smtpqel::cli
