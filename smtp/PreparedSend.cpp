// A prepared message on the wire: the same gathered, dot-stuffed writes as a
// built one (SendDataItem), with nothing added or re-encoded. A body read
// from a byte source goes out as it is read.
#include "smtp/ReplyError.h"
#include "smtp/ReplyJudge.h"
#include "smtp/Smtp.h"

namespace smtpqel {

void TSMTP::SendPreparedMessage() {
  SetStatus(TPhase::Headers);
  for (const std::string& field : FPrepared->fields) SendDataItem(field);
  SetStatus(TPhase::Body);
  SendDataItem("");
  if (FPrepared->bodySource) {
    // Block by block as it is read; a line too long ends the session here,
    // before the final ".", so that nothing is delivered.
    std::string_view item;
    while (FPrepared->bodySource->Next(item)) SendDataItem(item);
  } else if (!FPrepared->body.empty()) {
    SendDataItem(FPrepared->body);
  }
  SendMessageEnd();
  FState = TSessionState::Open;
  ReadReplyFor(TCommand::MessageEnd, kMessageStep);
  FProgress = 0;
  DoProgress();
}

}  // namespace smtpqel
