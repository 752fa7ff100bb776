// What ended a session, as facts, and the one place that words it.
//
// The component records a TFailure when a session fails (TSMTP::LastFailure):
// its kind, the phase, the step that awaited an answer, the server's whole
// reply, the endpoint really used and the length of the wait. FailureText
// turns it into the line a person reads; the mailer's LastError is that line,
// and the command-line sender prints the same line with its exit status and
// option names (cli/FailureReport.h). The exceptions keep their own terse
// messages for callers of the component. Pure.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailbase/LogKind.h"
#include "platform/SecureChannel.h"
#include "smtp/Security.h"
#include "smtp/SessionPhase.h"

namespace smtpqel {

enum class TFailureKind : std::uint8_t {
  LocalCheck,          // the message or a file was refused before any session
  HostUnknown,         // the name has no address
  NameServerSilent,    // the name server did not answer (try again later)
  NameServerFailed,    // the name server failed for good
  Unreachable,         // no address, refused or unreachable before a connection was up
  ConnectionLost,      // reset or closed by the server once connected
  TimedOut,
  Canceled,
  Tls,                 // TLS could not be started or a certificate did not hold
  Login,               // the login was refused or cannot be made
  Refused,             // the server refused a step with a 4xx or 5xx reply
  Unexpected,          // a step got a success code that is not its own (354 to "." ...)
  Malformed,           // the reply breaks the protocol
  BodyEncoding,        // the body could not be encoded
  LocalFile,           // a local file could not be read or written
  Other,               // any other failure of the component
  Internal,            // an exception from outside the component's own family
};

// What is known of the session when it failed.
struct TFailureContext {
  std::vector<TLogEntry> log;    // this session's log, without its closing failure line
  TPhase phase = TPhase::Idle;   // the last phase before the failure (never Canceled)
  bool started = false;          // the session reached its first phase
  bool connected = false;        // the connection was up (greeting awaited or later)
  std::string host;              // the server's name or address
  std::uint16_t port = 0;        // the port really used
  int waitSeconds = 0;           // the length of each wait
  TSecurity security = tsAuto;   // the protection as set (tsAuto: chosen for the session)
  bool tlsFromFirstByte = false; // the session used TLS from the first byte
};

struct TFailure {
  TFailureKind kind = TFailureKind::Other;
  TPhase phase = TPhase::Idle;
  bool connected = false;
  std::string step;                // "the greeting", "HELO x", "RCPT TO:<a@x>", "the message", "QUIT"
  std::vector<std::string> reply;  // the server's whole reply, for Refused
  std::string host;
  std::uint16_t port = 0;
  int waitSeconds = 0;
  int socketCode = 0;              // the socket error number, 0 when none
  std::string detail;              // the exception's own message
  // The reply was a temporary refusal (4xx): the same message may be taken later.
  bool temporary = false;
  // For Tls: the secure channel's cause (Other for the dialogue around TLS).
  platform::TlsFailure tlsCause = platform::TlsFailure::None;
  TSecurity security = tsAuto;
  bool tlsFromFirstByte = false;
  // The servers of the list tried before this one, each with what ended it,
  // in the order they were tried; empty for a single server.
  std::vector<TFailure> earlierServers;
};

// Whether a failure is a refusal of the server's certificate or of every TLS
// version it offers: a fault of trust or configuration that trying again
// will not mend.
bool IsTrustRefusal(const TFailure& failure);

// Whether the next server of a list may be tried after this failure: one
// that ended the session before the envelope (no lookup, no connection, TLS,
// a refused greeting or EHLO, silence); never a cancel, a refused login or
// a fault of the message itself.
bool TriesNextServer(const TFailure& failure);

// Sorts the exception that ended a session and gathers its facts.
TFailure ClassifyFailure(const std::exception& error, const TFailureContext& context);

// The words: one line naming the step, the endpoint, the server's whole reply
// and, for the failures people meet most, what to do. After a list of
// servers: "no server took the session: " and each server's words in turn. Members of the
// component are named as scripts set them (Security = "starttls").
std::string FailureText(const TFailure& failure);

// The step the session was at, in words: "the greeting", "HELO example.com",
// "RCPT TO:<a@x>", "the message", "QUIT".
std::string StepInProgress(const std::vector<TLogEntry>& log, TPhase phase);

// The line a person reads for a refusal: "STEP refused: CODE ENH TEXT" and
// the hint, or "the server refused the session: ..." for the greeting.
std::string RefusalLine(const std::string& step, const std::vector<std::string>& lines);

// Whether a log line is a server reply line: three digits, then a blank, a
// "-" or nothing.
bool IsReplyLine(std::string_view line);

}  // namespace smtpqel
