// The message as content, apart from the session that carries it: the
// writer of the prepared message (MessageWriter.h) bound to this session's
// progress, messages and cancel, and the whole message as a file. Sending
// and saving share every step up to the last one, the dot-stuffing of the
// wire, so a saved message is byte for byte what a server received.
#include <string>
#include <utility>

#include "mailbase/MailErrors.h"
#include "message/MessageWriter.h"
#include "platform/Stream.h"
#include "smtp/DataLines.h"
#include "smtp/Smtp.h"

namespace smtpqel {

TMessageWriter TSMTP::MessageWriter(bool heard) {
  TWriterHooks hooks;
  hooks.progress = heard ? &FProgress : &FUnheardProgress;
  hooks.reportProgress = [this, heard] {
    if (heard) DoProgress();
  };
  hooks.partsBegin = [this, heard] {
    if (heard) SetStatus(TPhase::Attachments);
    ProcessMessages();
  };
  hooks.pass = [] { ProcessMessages(); };
  hooks.streamedEnd = [this] {
    if (TimedOut()) throw ETimedOutError();
    if (CancelRequested()) throw ECanceledError();
  };
  hooks.quote = [this](const TStringList& lines) { return EncodeLines(lines); };
  hooks.base64 = &FBase64Encoder;
  hooks.quoted = &FQPEncoder;
  hooks.uu = &FUUEncoder;
  return TMessageWriter(FMessage, FEncodedParts, FBoundary, std::move(hooks));
}

std::string TSMTP::ComposeMessage() {
  FFailedAttachments.Clear();
  CheckHeaderValues();
  CheckRichBody();
  if (RequireAttachments_) CheckAttachmentsReadable();
  // The steps below rewrite the body in place (its encoded form, a note);
  // the caller's body is still the one to send or save next.
  struct TBodyKeeper {
    TSMTP& smtp;
    TStringList body;
    ~TBodyKeeper() {
      smtp.FMessage.Body().Assign(body);
      smtp.FEncodedParts.clear();
    }
  } keeper{*this, FMessage.Body()};
  FEncodedParts.clear();
  FAttachmentFailure.clear();
  EncodeBody();
  PrepareAttachments();
  std::string message;
  const auto keep = [&message](std::string_view item) { AppendMessageLines(item, message); };
  MessageWriter().WriteMessage(MessageComposition(), {.item = keep, .line = keep});
  SetStatus(TPhase::Idle);
  FProgress = 0;
  DoProgress();
  return message;
}

void TSMTP::SaveMessage(const std::string& path) { WriteWholeFile(path, ComposeMessage()); }

}  // namespace smtpqel
