// The delivery log: one line a message, appended to the file of the key "log"
// (--delivery-log) and/or sent to syslog (key "syslog"), so that a cron job's
// mail leaves a trace whether it went or not. Both go the same line, made by
// DeliveryLogLine alone:
//   TIME account=NAME from=ADDRESS to=ADDRESS,... size=OCTETS server=HOST:PORT
//   tls=PROTOCOL outcome=WORD reply=TEXT exit=STATUS [note=TEXT]
// TIME is ISO 8601 with the zone's offset; a value with a blank, a quote, a
// backslash or "=" in it, or an empty one, is written in double quotes with
// '"' and '\' escaped by '\'; control characters become blanks. Nothing secret
// is in it: the login's name and secrets are not fields, and the reply is the
// masked one the session log holds. The session log (--log) is another file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/CommandLine.h"
#include "platform/SystemLog.h"

namespace smtpqel {
class TSMTP;
}

namespace smtpqel::cli {

struct DeliveryRecord {
  std::string account;     // the configuration's account; "" for the top-level settings
  std::string sender;      // the envelope sender
  std::string recipients;  // the envelope recipients, comma-joined
  std::uint64_t size = 0;  // octets of the message
  std::string server;      // HOST:PORT
  std::string tls;         // "TLSv1.3"; "" without TLS
  std::string outcome;     // sent, queued, failed, ...
  std::string reply;       // the final reply, or the failure's text
  int exitStatus = 0;
  std::string note;        // what else happened to the message; may be empty
};

// The line for record at time (no line break at its end). Pure.
std::string DeliveryLogLine(std::string_view time, const DeliveryRecord& record);

// The facility --syslog names: "on" is mail; none for a name it does not know.
std::optional<TLogFacility> SyslogFacility(std::string_view name);

// What the latest session of smtp tells the record: the server and its port,
// the TLS protocol, the last reply line. Kept as they are when the session
// says nothing of them (a message over a kept connection has no handshake).
void TakeSessionFacts(const TSMTP& smtp, DeliveryRecord& record);

// Writes the line for record, stamped now, where request's --delivery-log and
// --syslog say; a log that cannot be written gets a warning on standard error,
// and the delivery's own outcome stays as it was.
void RecordDelivery(const SendRequest& request, const DeliveryRecord& record);

}  // namespace smtpqel::cli
