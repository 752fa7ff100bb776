// SendHeaders: the header block, sent right after the server accepted DATA.
// The lines themselves come from BuildHeaderBlock.
#include "message/HeaderBlock.h"
#include "message/MessageStamps.h"
#include "smtp/Smtp.h"

namespace smtpqel {

void TSMTP::SendHeaders() {
  SetStatus(4);
  // Gathered: SendData's blank line writes them out together with itself.
  for (const std::string& line : BuildHeaderBlock(MessageHeaderFields())) QueueLine(line);
}

THeaderFields TSMTP::MessageHeaderFields() const {
  THeaderFields fields;
  fields.From = From_;
  fields.Recipient = Recipient_;
  fields.CC = CC_;
  fields.Subject = Subject_;
  fields.ReturnReceipt = ReturnReceipt_;
  fields.Priority = Priority_;
  fields.Urgent = Urgent_;
  fields.Encoding = Encoding_;
  fields.CharSet = CharSet_;
  fields.HasAttachments = !FAttachments.Empty();
  fields.Boundary = FBoundary;
  fields.BodyCharSet = FBodyCharSet;
  fields.BodyQuoted = FBodyQuoted;
  fields.ReplyTo = ReplyTo_;
  fields.OwnHeaders = FOwnHeaders;
  fields.BodyHeaders = FBodyHeaders;
  const std::string domain = SenderDomain();
  fields.Date = DateSource ? DateSource() : CurrentRfc5322Date();
  fields.MessageId = MessageIdSource ? MessageIdSource(domain) : NewMessageId(domain);
  return fields;
}

std::string TSMTP::FormatAddressList(const std::string& list) const {
  return smtpqel::FormatAddressList(list);
}

}  // namespace smtpqel
