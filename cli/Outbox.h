// The outbox (key "queue"): where the sendmail mode keeps a message that could
// not go for now (no connection, a time-out, a 4xx reply) until
// "smtpqel --flush" sends it. A message is two files in the folder, named by
// an identifier that sorts by the time it was queued:
//   ID.mail      the message as it would have gone out
//   ID.envelope  "from: ADDRESS", one "to: ENTRY" a recipient, "account: NAME"
//                (ID.envelope.sending while a --flush sends it)
// Each is written whole or not at all (ReplacePrivateFile: a temporary name,
// fsync, rename; mode 0600), the message first: a message counts as queued
// once its envelope is there, and as gone once its envelope is removed.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace smtpqel::cli {

// The outbox cannot be written or read; the message says which file and why.
class OutboxProblem : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct QueuedEnvelope {
  std::string from;
  std::string recipients;  // comma-joined entries, as the component takes them
  std::string account;     // the configuration's account it was queued under; "" for the top level
};

// The envelope file's text, and back; ParseEnvelope throws OutboxProblem for
// text that is not one (no sender, no recipient, an unknown line). Pure.
std::string EnvelopeText(const QueuedEnvelope& envelope);
QueuedEnvelope ParseEnvelope(std::string_view text);

struct QueuedMessage {
  std::string id;
  std::string messagePath;
  std::string envelopePath;
};

// A new identifier: the time to the nanosecond, then a random part.
std::string NewQueueId();

// Writes message and its envelope into folder (made, mode 0700, when
// missing); returns the entry. Throws OutboxProblem, leaving no envelope.
QueuedMessage QueueMessage(const std::string& folder, std::string_view message, const QueuedEnvelope& envelope);

// The messages that wait in folder, oldest first (none when it does not
// exist); a message file without its envelope is not one of them.
std::vector<QueuedMessage> QueuedMessages(const std::string& folder);

// Reads the envelope of queued; throws OutboxProblem.
QueuedEnvelope ReadEnvelope(const QueuedMessage& queued);

// Takes queued for one --flush: its envelope is renamed to ID.envelope.sending,
// so that a second --flush running at the same time neither lists nor sends
// it. False when it is gone or another flush took it first. A flush that dies
// with a message taken leaves it out of every later flush (sent at most once);
// --queue-list shows it.
bool ClaimQueued(QueuedMessage& queued);
// Gives a taken message back to the outbox, for the next --flush.
void ReleaseQueued(QueuedMessage& queued);
// The messages taken by a flush that did not finish with them, oldest first.
std::vector<QueuedMessage> ClaimedMessages(const std::string& folder);

// Removes queued, its envelope first; false with why when the envelope stays.
bool RemoveQueued(const QueuedMessage& queued, std::string& why);

}  // namespace smtpqel::cli
