/*
 * Keeps unsent messages as pairs of files in a folder, with the envelope's file name as the record
 * of each one's state. QueueMessage writes a pair, and QueuedMessages or ClaimedMessages finds it
 * again by the envelope's suffix. ClaimQueued and ReleaseQueued rename the envelope and update the
 * caller's QueuedMessage, so reading or removing afterwards must use that same object. No state
 * stays in memory between calls; separate processes meet only in the folder.
 */
#include "cli/Outbox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "message/RecipientList.h"
#include "platform/PrivateOutput.h"

namespace smtpqel::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMessageSuffix = ".mail";
constexpr std::string_view kEnvelopeSuffix = ".envelope";
constexpr std::string_view kClaimSuffix = ".sending";

std::string PathIn(const std::string& folder, const std::string& id, std::string_view suffix) {
  return (fs::path(folder) / (id + std::string(suffix))).string();
}

}  // namespace

std::string EnvelopeText(const QueuedEnvelope& envelope) {
  std::string text = "from: " + envelope.from + "\n";
  for (const std::string& entry : RecipientEntries(envelope.recipients)) text += "to: " + entry + "\n";
  if (!envelope.account.empty()) text += "account: " + envelope.account + "\n";
  return text;
}

QueuedEnvelope ParseEnvelope(std::string_view text) {
  QueuedEnvelope envelope;
  // A last line without a line break sets end to the text's size, so start goes one past it and
  // the loop ends.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    // Splits at the first ": ", so a value may hold another one. Without a separator the whole
    // line becomes the key and the value is empty; the tests below then refuse it, even for a bare
    // "from".
    const std::size_t colon = line.find(": ");
    const std::string_view key = line.substr(0, colon);
    const std::string value(colon == std::string_view::npos ? std::string_view() : line.substr(colon + 2));
    if (key == "from" && colon != std::string_view::npos) {
      envelope.from = value;
    } else if (key == "to" && !value.empty()) {
      // Rebuilds the comma-joined form: "to: a@x" and "to: b@x" give "a@x,b@x". A repeated "from"
      // or "account" replaces the earlier value instead.
      if (!envelope.recipients.empty()) envelope.recipients += ',';
      envelope.recipients += value;
    } else if (key == "account" && colon != std::string_view::npos) {
      envelope.account = value;
    } else {
      throw OutboxProblem("unknown line '" + std::string(line) + "'");
    }
  }
  if (envelope.from.empty() || envelope.recipients.empty()) throw OutboxProblem("it names no sender or no recipient");
  return envelope;
}

std::string NewQueueId() {
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  std::random_device random;
  char id[64];
  // The padding makes text order equal time order: a positive long long has at most 19 digits, so
  // 20 places never overflow. The whole is 29 characters, well within the buffer.
  std::snprintf(id, sizeof id, "%020lld-%08x", static_cast<long long>(now.count()), static_cast<unsigned>(random()));
  return id;
}

QueuedMessage QueueMessage(const std::string& folder, std::string_view message, const QueuedEnvelope& envelope) {
  std::error_code error;
  // Only a folder made here has its permissions set; an existing one keeps its own.
  if (!fs::is_directory(folder, error)) {
    fs::create_directories(folder, error);
    if (error) throw OutboxProblem("the outbox " + folder + " cannot be made: " + error.message());
    fs::permissions(folder, fs::perms::owner_all, error);
  }
  const std::string id = NewQueueId();
  QueuedMessage queued{id, PathIn(folder, id, kMessageSuffix), PathIn(folder, id, kEnvelopeSuffix)};
  std::string why;
  if (!ReplacePrivateFile(queued.messagePath, message, why))
    throw OutboxProblem("the message cannot be written to " + queued.messagePath + ": " + why);
  if (!ReplacePrivateFile(queued.envelopePath, EnvelopeText(envelope), why)) {
    // The envelope's failure is the one to report, so the result of this clean-up is not looked
    // at.
    fs::remove(queued.messagePath, error);
    throw OutboxProblem("the envelope cannot be written to " + queued.envelopePath + ": " + why);
  }
  return queued;
}

namespace {

// The messages of folder whose envelope's name ends with suffix, oldest first.
std::vector<QueuedMessage> MessagesBy(const std::string& folder, const std::string& suffix) {
  std::vector<QueuedMessage> found;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return found;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // A claimed name ends in ".sending", so the plain envelope suffix does not match it. The size
    // test drops a file named just like the suffix, which would give an empty identifier.
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
    const std::string id = name.substr(0, name.size() - suffix.size());
    QueuedMessage queued{id, PathIn(folder, id, kMessageSuffix), entry.path().string()};
    if (fs::is_regular_file(queued.messagePath, error)) found.push_back(std::move(queued));
  }
  if (error) throw OutboxProblem("the outbox " + folder + " cannot be read: " + error.message());
  // A directory is read in no particular order; the identifiers' padded time gives the queue its
  // order.
  std::sort(found.begin(), found.end(), [](const QueuedMessage& a, const QueuedMessage& b) { return a.id < b.id; });
  return found;
}

}  // namespace

std::vector<QueuedMessage> QueuedMessages(const std::string& folder) {
  return MessagesBy(folder, std::string(kEnvelopeSuffix));
}

std::vector<QueuedMessage> ClaimedMessages(const std::string& folder) {
  // Both suffixes are passed as one so that "ID.envelope.sending" is cut back to ID, which leads
  // to ID.mail.
  return MessagesBy(folder, std::string(kEnvelopeSuffix) + std::string(kClaimSuffix));
}

bool ClaimQueued(QueuedMessage& queued) {
  const std::string claimed = queued.envelopePath + std::string(kClaimSuffix);
  // rename is atomic: of two flushes, one moves the envelope and the other finds it gone.
  std::error_code error;
  fs::rename(queued.envelopePath, claimed, error);
  if (error) return false;
  // ReleaseQueued and RemoveQueued work on this path, so it must follow the rename; after a failed
  // claim it stays unchanged.
  queued.envelopePath = claimed;
  return true;
}

void ReleaseQueued(QueuedMessage& queued) {
  // RunFlush also comes here when reading the envelope failed before the claim; there is then
  // nothing to rename.
  if (!queued.envelopePath.ends_with(kClaimSuffix)) return;
  const std::string released = queued.envelopePath.substr(0, queued.envelopePath.size() - kClaimSuffix.size());
  std::error_code error;
  fs::rename(queued.envelopePath, released, error);
  if (!error) queued.envelopePath = released;
}

QueuedEnvelope ReadEnvelope(const QueuedMessage& queued) {
  std::ifstream file(queued.envelopePath, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  // An empty envelope passes this test, since inserting nothing marks text as failed, not file;
  // ParseEnvelope then refuses it for lacking a sender.
  if (!file) throw OutboxProblem("the envelope " + queued.envelopePath + " cannot be read");
  try {
    return ParseEnvelope(text.str());
  } catch (const OutboxProblem& problem) {
    throw OutboxProblem("the envelope " + queued.envelopePath + " is not one: " + problem.what());
  }
}

bool RemoveQueued(const QueuedMessage& queued, std::string& why) {
  std::error_code error;
  // remove returns false without an error when the file does not exist, hence the two reasons.
  if (!fs::remove(queued.envelopePath, error) || error) {
    why = error ? error.message() : "it was gone already";
    return false;
  }
  // A failure here is not reported: without its envelope the message is no longer listed, so it
  // cannot be sent twice.
  fs::remove(queued.messagePath, error);
  return true;
}

}  // namespace smtpqel::cli
