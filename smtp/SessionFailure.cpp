/*
 * Turns the exception that ended a session, together with the session log, into text for a person.
 * The exception's type picks the source: login and TLS errors keep their own message, a socket
 * error is worded from its code, and a mail error's message is searched for in the log, so the
 * whole reply and the step it answered can be shown. Nothing is kept between calls.
 */
#include "smtp/SessionFailure.h"

#include "mailbase/MailErrors.h"
#include "platform/Platform.h"
#include "smtp/ReplyHints.h"

namespace smtpqel {

namespace {

namespace net = platform;

// The component's phases in which a reply answers the message data.
constexpr std::uint8_t kBodyPhase = 6;
constexpr std::uint8_t kAttachmentPhase = 7;

constexpr const char* kGreetingStep = "the session";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether an EMailError's message came from this reply line.
bool CarriesMessage(std::string_view line, std::string_view message) {
  if (!IsReplyLine(line) || (line[0] != '4' && line[0] != '5')) return false;
  // The message keeps the separator after the code: "550 No such user" matches " No such user".
  // The second test covers a bare "550", for which TReplyReader::RejectionText gives the code
  // itself.
  return line.substr(3) == message || (line.size() <= 4 && line.substr(0, 3) == message);
}

std::string SocketFailureText(const ESocketError& error, const std::string& host, std::uint16_t port) {
  const std::string endpoint = host + ":" + std::to_string(port);
  switch (error.Code()) {
    case net::kWsaHostNotFound:
    case net::kWsaNoData:
      return "cannot resolve " + host;
    case net::kWsaTryAgain:
      return "cannot resolve " + host + ": no answer from the name server (try again later)";
    case net::kWsaEconnrefused:
      return "connection refused by " + endpoint;
    case net::kWsaEconnreset:
      return "connection reset by " + endpoint;
    case net::kWsaEtimedout:
      return "timed out connecting to " + endpoint;
    case net::kWsaEhostunreach:
      return "no route to host " + host;
    case net::kWsaEnetunreach:
    case net::kWsaEnetdown:
      return "network unreachable: cannot reach " + endpoint;
    // Without a code there is nothing to look up, so the exception's own words stand.
    case 0:
      return error.Message();
    default:
      return "socket error " + std::to_string(error.Code()) + " with " + endpoint;
  }
}

}  // namespace

std::string RefusalLine(const TLoggedRefusal& refusal) {
  const TServerReply reply = ParseServerReply(refusal.lines);
  if (refusal.step != kGreetingStep) return RefusalText(refusal.step, reply);
  const std::string text = RefusalText("", reply);
  // Keeps what follows the first colon, its blank included. With no colon, npos + 1 wraps to 0 and
  // the whole text stays.
  return "the server refused the session:" + text.substr(text.find(':') + 1);
}

bool IsReplyLine(std::string_view line) {
  if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) return false;
  return line.size() == 3 || line[3] == ' ' || line[3] == '-';
}

std::optional<TLoggedRefusal> FindLoggedRefusal(const std::vector<std::string>& log, std::string_view message,
                                                bool answersMessage) {
  // Runs from the newest line down, so the latest matching reply wins; an empty log never enters
  // the loop.
  for (std::size_t i = log.size(); i-- > 0;) {
    if (!CarriesMessage(log[i], message)) continue;
    // The lines before the deciding one with the same code and a "-" belong
    // to the same reply.
    std::size_t first = i;
    while (first > 0 && IsReplyLine(log[first - 1]) && log[first - 1].size() > 3 && log[first - 1][3] == '-' &&
           log[first - 1].compare(0, 3, log[i], 0, 3) == 0) {
      --first;
    }
    TLoggedRefusal refusal;
    refusal.lines.assign(log.begin() + static_cast<std::ptrdiff_t>(first), log.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    // Replies of other codes are skipped too: for "RCPT TO:<a@x>", "250-ok", "550 no", the step is
    // the RCPT line.
    for (std::size_t j = first; j-- > 0;) {
      if (!IsReplyLine(log[j])) {
        refusal.step = log[j];
        break;
      }
    }
    // Only replies came before this one, so it answered the connection itself. Tested ahead of
    // answersMessage, which therefore never renames a greeting.
    if (refusal.step.empty()) {
      refusal.step = kGreetingStep;
    } else if (answersMessage) {
      refusal.step = "the message";
    }
    return refusal;
  }
  return std::nullopt;
}

std::string ScriptFailureText(const std::exception& error, const std::vector<std::string>& log, std::uint8_t phase,
                              const std::string& host, std::uint16_t port) {
  // Their messages already name the step and what to do.
  if (const auto* e = dynamic_cast<const ELoginError*>(&error)) return e->Message();
  if (const auto* e = dynamic_cast<const ETlsError*>(&error)) return e->Message();
  if (const auto* e = dynamic_cast<const ESocketError*>(&error)) return SocketFailureText(*e, host, port);
  if (const auto* e = dynamic_cast<const EMailError*>(&error)) {
    const bool answersMessage = phase == kBodyPhase || phase == kAttachmentPhase;
    if (const auto refusal = FindLoggedRefusal(log, e->Message(), answersMessage))
      return RefusalLine(*refusal);
    // No logged reply carries this message, as with one raised by CheckHeaderValues before
    // anything was sent.
    return e->Message();
  }
  if (const auto* e = dynamic_cast<const Exception*>(&error)) return e->Message();
  return error.what();
}

}  // namespace smtpqel
