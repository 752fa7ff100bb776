// --flush and --queue-list: the outbox the sendmail mode fills (Outbox.h),
// sent oldest first over one connection, or shown.
#include <iostream>
#include <optional>
#include <string>

#include "cli/DeliveryLog.h"
#include "cli/ExitStatus.h"
#include "cli/LocalFiles.h"
#include "cli/Modes.h"
#include "cli/Outbox.h"
#include "cli/PreparedDelivery.h"
#include "cli/SessionPreamble.h"
#include "cli/SessionSettings.h"
#include "smtp/Smtp.h"

namespace smtpqel::cli {
namespace {

// A relay that cannot be reached now will not be reached by the next message either.
bool EndsTheFlush(ExitStatus status) { return status == ExitStatus::ConnectionFailed || status == ExitStatus::TimedOut; }

}  // namespace

int RunFlush(const SendRequest& request) {
  const std::string& account = request.account;
  std::vector<QueuedMessage> waiting;
  try {
    waiting = QueuedMessages(request.queueDir);
  } catch (const OutboxProblem& problem) {
    return Refuse(ExitStatus::LocalFileError, problem.what());
  }
  // A timer's flush of an empty outbox runs no password command and makes no connection.
  if (waiting.empty()) return ToInt(ExitStatus::Success);
  SessionPreamble preamble(request, true, kLocalFileErrorStatuses);
  if (const std::optional<int> status = preamble.ReadLocal()) return *status;
  preamble.Warn();
  TSMTP smtp;
  preamble.Apply(smtp);
  KeepConnectionForMessages(smtp);
  ExitStatus first = ExitStatus::Success;
  std::string tls;  // a message over the kept connection has no handshake of its own
  for (QueuedMessage& queued : waiting) {
    DeliveryRecord record;
    record.account = account;
    record.server = request.server;
    record.size = SizeOrZero(queued.messagePath);
    Failure outcome{ExitStatus::Success, {}};
    try {
      const QueuedEnvelope envelope = ReadEnvelope(queued);
      // Each account's messages go through that account's server; one
      // that another flush took meanwhile is that flush's.
      if (envelope.account != account || !ClaimQueued(queued)) continue;
      record.sender = envelope.from;
      record.recipients = envelope.recipients;
      record.tls = tls;
      outcome = DeliverPrepared(smtp, request, {envelope.from, envelope.recipients},
                                ReadPreparedMessage(BodyFileReader(queued.messagePath)));
      TakeSessionFacts(smtp, record);
      tls = record.tls;
    } catch (const OutboxProblem& problem) {
      outcome = {ExitStatus::LocalFileError, problem.what()};
    } catch (const LocalFileProblem& problem) {
      outcome = {ExitStatus::LocalFileError, problem.what()};
    } catch (const EMessageFormatError& problem) {
      outcome = {ExitStatus::UsageError, "cannot send " + queued.messagePath + ": " + problem.Message()};
    }
    record.note = "outbox " + queued.id;
    record.exitStatus = ToInt(outcome.status);
    if (outcome.status == ExitStatus::Success) {
      record.outcome = "sent";
      std::string why;
      if (!RemoveQueued(queued, why)) {
        // Still taken, so no flush sends it again; say which one it was.
        const std::string line = "sent " + queued.messagePath + ", but its envelope " + queued.envelopePath +
                                 " cannot be removed (" + why + "): it is not sent again; remove both files";
        PrintProblem(line);
        record.note += "; " + line;
        if (first == ExitStatus::Success) first = ExitStatus::LocalFileError;
      }
      RecordDelivery(request, record);
      continue;
    }
    ReleaseQueued(queued);
    record.outcome = "kept";
    record.reply = outcome.line;
    RecordDelivery(request, record);
    PrintProblem(queued.id + ": " + outcome.line);
    if (first == ExitStatus::Success) first = outcome.status;
    if (EndsTheFlush(outcome.status)) break;
  }
  smtp.Disconnect();
  return ToInt(first);
}

int RunQueueList(const SendRequest& request) {
  std::vector<QueuedMessage> waiting, claimed;
  try {
    waiting = QueuedMessages(request.queueDir);
    claimed = ClaimedMessages(request.queueDir);
  } catch (const OutboxProblem& problem) {
    return Refuse(ExitStatus::LocalFileError, problem.what());
  }
  int status = ToInt(ExitStatus::Success);
  for (const QueuedMessage& queued : waiting) {
    try {
      const QueuedEnvelope envelope = ReadEnvelope(queued);
      std::cout << queued.id << " size=" << SizeOrZero(queued.messagePath) << " from=" << envelope.from
                << " to=" << envelope.recipients << (envelope.account.empty() ? "" : " account=" + envelope.account)
                << "\n";
    } catch (const OutboxProblem& problem) {
      status = Refuse(ExitStatus::LocalFileError, problem.what());
    }
  }
  for (const QueuedMessage& taken : claimed)
    std::cout << taken.id << " taken by a --flush that has not finished (or died): it may have been sent; to send "
              << "it again, rename " << taken.envelopePath << " to end in .envelope\n";
  std::cout << (waiting.empty() ? "the outbox " + request.queueDir + " is empty"
                                : std::to_string(waiting.size()) + (waiting.size() == 1 ? " message waits in " : " messages wait in ") +
                                      request.queueDir)
            << "\n";
  return status;
}

}  // namespace smtpqel::cli
