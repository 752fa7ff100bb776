// A prepared message on the wire: the same gathered, dot-stuffed writes as a
// built one (SendDataItem), with nothing added or re-encoded.
#include "smtp/ReplyError.h"
#include "smtp/ReplyJudge.h"
#include "smtp/Smtp.h"

namespace smtpqel {

void TSMTP::SendPreparedMessage() {
  SetStatus(TPhase::Headers);
  for (const std::string& field : FPrepared->fields) SendDataItem(field);
  SetStatus(TPhase::Body);
  SendDataItem("");
  if (!FPrepared->body.empty()) SendDataItem(FPrepared->body);
  SendLine(".");
  FState = TSessionState::Open;
  ReadReplyFor(TCommand::MessageEnd, kMessageStep);
  FProgress = 0;
  DoProgress();
}

}  // namespace smtpqel
