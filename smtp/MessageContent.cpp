// The message as content, apart from the session that carries it: the
// writer of the prepared message (MessageWriter.h) bound to this session's
// progress, messages and cancel, and the whole message as a file. Sending
// and saving share every step up to the last one, the dot-stuffing of the
// wire, so a saved message is byte for byte what a server received.
#include <optional>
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

void TSMTP::Compose(const TMessageSink& sink) {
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
  EncodeBody(false);
  PrepareAttachments();
  MessageWriter().WriteMessage(MessageComposition(), sink);
  SetStatus(TPhase::Idle);
  FProgress = 0;
  DoProgress();
}

std::string TSMTP::ComposeMessage() {
  std::string message;
  const auto keep = [&message](std::string_view item) { AppendMessageLines(item, message); };
  Compose({.item = keep, .line = keep});
  return message;
}

void TSMTP::SaveMessage(const std::string& path) {
  // Written as DATA is sent: a block at a time, so a saved message of any
  // size takes no more memory than one block of its lines, and the file at
  // path is replaced only once the message is whole.
  constexpr std::size_t kBlock = 1 << 20;
  // Made at the first block, so that a message refused by its checks leaves
  // the file system as it was, as before.
  std::optional<TFileReplacement> file;
  std::string block;
  block.reserve(kBlock + 4096);
  const auto flush = [&] {
    if (!file) file.emplace(path);
    file->Write(block);
    block.clear();
  };
  const auto keepItem = [&](std::string_view item) {
    AppendMessageLines(item, block);
    if (block.size() >= kBlock) flush();
  };
  // Encoder and part-header lines hold no break (TMessageSink): in a file,
  // unlike on the wire, nothing reads one as the end of the data, so they go
  // in without the search.
  const auto keepLine = [&](std::string_view line) {
    block.append(line);
    block.append("\r\n", 2);
    if (block.size() >= kBlock) flush();
  };
  Compose({.item = keepItem, .line = keepLine});
  flush();
  file->Commit();
}

}  // namespace smtpqel
