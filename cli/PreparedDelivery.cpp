#include "cli/PreparedDelivery.h"

#include "cli/SessionSettings.h"
#include "cli/SessionWatcher.h"
#include "message/HeaderAddresses.h"
#include "smtp/Smtp.h"

namespace smtpqel::cli {
namespace {

void AppendAddresses(std::string& list, const TPreparedMessage& message, std::string_view field) {
  for (const std::string& value : message.Values(field)) {
    for (const std::string& address : HeaderAddresses(value)) {
      if (!list.empty()) list += ',';
      list += address;
    }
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
      std::string senders;
      AppendAddresses(senders, message, "From");
      envelope.from = senders.substr(0, senders.find(','));
    }
    for (const std::string_view field : {"To", "Cc", "Bcc"}) AppendAddresses(envelope.recipients, message, field);
    // The point of a blind copy: nobody else learns of it.
    message.RemoveFields("Bcc");
  }
  if (envelope.from.empty()) throw EMessageFormatError("no sender: give --from ADDRESS, or a From field with -t");
  if (envelope.recipients.empty()) throw EMessageFormatError("no recipient: the message's To, CC and BCC fields name nobody");
  return envelope;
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
  } catch (const std::exception& error) {
    watcher.Finish();
    return DescribeFailure(error, watcher.Facts());
  }
}

}  // namespace smtpqel::cli
