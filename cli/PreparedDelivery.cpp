#include "cli/PreparedDelivery.h"

#include "cli/LocalFiles.h"
#include "cli/SessionSettings.h"
#include "cli/SessionWatcher.h"
#include "message/HeaderAddresses.h"
#include "smtp/Smtp.h"

namespace smtpqel::cli {
namespace {

// Every address of the field's values as an entry of the component's list;
// one with a "|" in it (a quoted local part, "a|b"@x) gets an empty name in
// front, so that its own "|" does not end a name.
std::vector<std::string> FieldEntries(const TPreparedMessage& message, std::string_view field) {
  std::vector<std::string> entries;
  for (const std::string& value : message.Values(field))
    for (const std::string& address : HeaderAddresses(value))
      entries.push_back(address.find('|') == std::string::npos ? address : "|" + address);
  return entries;
}

void AppendAddresses(std::string& list, const TPreparedMessage& message, std::string_view field) {
  for (const std::string& entry : FieldEntries(message, field)) {
    if (!list.empty()) list += ',';
    list += entry;
  }
}

void AppendList(std::string& list, const std::string& more) {
  if (more.empty()) return;
  if (!list.empty()) list += ',';
  list += more;
}

}  // namespace

PreparedEnvelope TakeEnvelope(const SendRequest& request, TPreparedMessage& message) {
  PreparedEnvelope envelope{request.fromAddress, {}};
  for (const std::string* list : {&request.to, &request.cc, &request.bcc}) AppendList(envelope.recipients, *list);
  if (request.recipientsFromHeaders) {
    if (envelope.from.empty()) {
      const std::vector<std::string> senders = FieldEntries(message, "From");
      if (!senders.empty()) envelope.from = senders.front();
    }
    for (const std::string_view field : {"To", "Cc", "Bcc"}) AppendAddresses(envelope.recipients, message, field);
    // The point of a blind copy: nobody else learns of it.
    message.RemoveFields("Bcc");
  }
  if (envelope.from.empty()) throw EMessageFormatError("no sender: give --from ADDRESS, or a From field with -t");
  if (envelope.recipients.empty()) throw EMessageFormatError("no recipient: the message's To, CC and BCC fields name nobody");
  return envelope;
}

void KeepConnectionForMessages(TSMTP& smtp) {
  smtp.SetKeepConnection(true);
  smtp.SetPipelining(true);
}

Failure DeliverPrepared(TSMTP& smtp, const SendRequest& request, const PreparedEnvelope& envelope,
                        TPreparedMessage message) {
  smtp.SetFrom(envelope.from);
  smtp.SetRecipient(envelope.recipients);
  smtp.SetPreparedMessage(std::move(message));
  SessionWatcher::Settings watch;
  watch.echoLog = request.verbose;
  SessionWatcher watcher(smtp, std::move(watch));
  try {
    smtp.Send();
    watcher.Finish();
    return {ExitStatus::Success, {}};
  } catch (const EMessageFormatError&) {
    // The message's own fault met while its body was read: the caller
    // reports it as it reports one met in the header block.
    watcher.Finish();
    throw;
  } catch (const LocalFileProblem&) {
    watcher.Finish();
    throw;
  } catch (const std::exception& error) {
    watcher.Finish();
    return DescribeFailure(error, watcher.Facts());
  }
}

}  // namespace smtpqel::cli
