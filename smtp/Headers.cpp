// SendHeaders: the header block, sent right after the server accepted DATA.
// The lines themselves come from BuildHeaderBlock.
#include "message/HeaderBlock.h"
#include "message/MessageStamps.h"
#include "smtp/Smtp.h"

namespace smtpqel {

void TSMTP::SendHeaders() {
  SetStatus(TPhase::Headers);
  // Gathered: SendData's blank line writes them out together with itself.
  // A block drawn to measure the message is the one that goes.
  if (FHeaderLines.empty()) FHeaderLines = BuildHeaderBlock(FMessage, MessageComposition());
  for (const std::string& line : FHeaderLines) QueueLine(line);
}

TComposition TSMTP::MessageComposition() const {
  TComposition made;
  made.Boundary = FBoundary;
  made.BodyCharSet = FBodyCharSet;
  made.BodyQuoted = FBodyQuoted;
  made.BodyEightBit = FBodyEightBit;
  made.BodyHeaders = FBodyHeaders;
  made.AsciiAddresses = FAsciiAddresses;
  const std::string domain = SenderDomain();
  made.Date = DateSource ? DateSource() : CurrentRfc5322Date();
  made.MessageId = MessageIdSource ? MessageIdSource(domain) : NewMessageId(domain);
  return made;
}

}  // namespace smtpqel
