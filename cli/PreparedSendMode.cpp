// --send: whole messages written elsewhere, sent as they stand.
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

#include "cli/DeliveryLog.h"
#include "cli/ExitStatus.h"
#include "cli/LocalFiles.h"
#include "cli/Modes.h"
#include "cli/PreparedDelivery.h"
#include "cli/SessionPreamble.h"
#include "cli/SessionSettings.h"
#include "cli/Terminal.h"
#include "smtp/Smtp.h"

namespace smtpqel::cli {
namespace {

// The header block now, the body while it is sent.
TPreparedMessage ReadPrepared(const std::string& source) {
  if (source != "-") return ReadPreparedMessage(BodyFileReader(source));
  UseBinaryStandardInput();
  return ReadPreparedMessage(BodyStreamReader(std::cin, "standard input"));
}

std::string SourceName(const std::string& source) { return source == "-" ? "standard input" : source; }

}  // namespace

int RunPreparedSend(const SendRequest& request) {
  // The messages themselves are read one by one as they are sent.
  SessionPreamble preamble(request, true, kLocalFileErrorStatuses);
  if (const std::optional<int> status = preamble.ReadLocal()) return *status;
  preamble.Warn();
  // One connection carries them all (RSET between messages, the envelope
  // pipelined where the server offers it); QUIT once at the end.
  TSMTP smtp;
  preamble.Apply(smtp);
  if (request.preparedFiles.size() > 1) KeepConnectionForMessages(smtp);
  // Each message is tried; the status is that of the first one that failed.
  ExitStatus first = ExitStatus::Success;
  std::string tls;  // a message over the kept connection has no handshake of its own
  for (const std::string& source : request.preparedFiles) {
    Failure outcome{ExitStatus::Success, {}};
    DeliveryRecord record;
    record.account = request.account;
    record.server = request.server;
    record.outcome = "refused";
    try {
      TPreparedMessage message = ReadPrepared(source);
      const PreparedEnvelope envelope = TakeEnvelope(request, message);
      record.sender = envelope.from;
      record.recipients = envelope.recipients;
      record.tls = tls;
      outcome = DeliverPrepared(smtp, request, envelope, std::move(message));
      TakeSessionFacts(smtp, record);
      tls = record.tls;
      record.outcome = outcome.status == ExitStatus::Success ? "sent" : "failed";
    } catch (const LocalFileProblem& problem) {
      outcome = {ExitStatus::LocalFileError, problem.what()};
    } catch (const EMessageFormatError& problem) {
      outcome = {ExitStatus::UsageError, "cannot send " + SourceName(source) + " as it stands: " + problem.Message()};
    }
    if (source != "-") record.size = SizeOrZero(source);
    record.exitStatus = ToInt(outcome.status);
    if (outcome.status != ExitStatus::Success) record.reply = outcome.line;
    RecordDelivery(request, record);
    if (outcome.status == ExitStatus::Success) continue;
    PrintProblem(request.preparedFiles.size() > 1 && outcome.line.find(SourceName(source)) == std::string::npos
                     ? SourceName(source) + ": " + outcome.line
                     : outcome.line);
    if (first == ExitStatus::Success) first = outcome.status;
  }
  smtp.Disconnect();
  return ToInt(first);
}

}  // namespace smtpqel::cli
