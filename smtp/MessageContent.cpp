// The message as content, apart from the session that carries it: the body
// and part items in the order DATA takes them, the whole message as a file,
// and the message's own additions (inline images, added header fields).
// Sending and saving share every step up to the last one, the dot-stuffing
// of the wire, so a saved message is byte for byte what a server received.
#include <cstdint>
#include <string>

#include "encoders/Base64.h"
#include "encoders/QuotedPrintable.h"
#include "encoders/UUCode.h"
#include "mailbase/MailErrors.h"
#include "message/AttachmentNames.h"
#include "message/HeaderBlock.h"
#include "message/RunningEncoder.h"
#include "platform/Stream.h"
#include "smtp/DataLines.h"
#include "smtp/Smtp.h"

namespace smtpqel {

namespace {

std::string ChangedFileText(const std::string& path) {
  return "Attachment '" + path + "' changed while it was being sent; the message was not finished";
}

}  // namespace

namespace {

// i * 100 / divisor rounded to the nearest integer, an exact half going to the
// even neighbour, in integers so that every build rounds alike.
std::int32_t RoundedPercent(std::size_t i, std::size_t divisor) {
  const std::uint64_t scaled = static_cast<std::uint64_t>(i) * 100;
  std::uint64_t quotient = scaled / divisor;
  const std::uint64_t twiceRest = (scaled % divisor) * 2;
  if (twiceRest > divisor || (twiceRest == divisor && (quotient & 1) != 0)) ++quotient;
  return static_cast<std::int32_t>(quotient);
}

}  // namespace

void TSMTP::WriteContent(const std::function<void(std::string_view item)>& put,
                         const std::function<void(std::string_view line)>& putEncoded) {
  const std::size_t lines = FMessage.Body().Count();
  for (std::size_t i = 0; i < lines; ++i) {
    put(FMessage.Body()[i]);
    FProgress = lines >= 2 ? RoundedPercent(i, lines - 1) : 0;
    if (FProgress % 10 == 0) DoProgress();
  }
  if (FMessage.Attachments().Empty()) return;
  SetStatus(7);
  ProcessMessages();
  for (const TPart& part : FEncodedParts) {
    putEncoded("");
    const std::size_t partLines = part.lines->Count();
    // A streamed part's percentage is that of its file (StreamPartFile).
    const bool streamed = part.streamedSize != 0;
    for (std::size_t j = 0; j < partLines; ++j) {
      putEncoded((*part.lines)[j]);
      if (streamed) continue;
      FProgress = partLines >= 2 ? RoundedPercent(j, partLines - 1) : 0;
      if (FProgress % 10 == 0) DoProgress();
    }
    if (part.streamedSize == 0) continue;
    StreamPartFile(part, putEncoded);
    for (std::string_view line : *part.tail) putEncoded(line);
  }
  if (FMessage.Encoding() == etMIME && FEncodedParts.empty()) {
    // The attachments failed and the note went into the body: close the
    // multipart message, which no part did.
    put("");
    put("--" + FBoundary + "--");
  }
}

void TSMTP::StreamPartFile(const TPart& part, const std::function<void(std::string_view line)>& putEncoded) {
  TFileStream stream(part.streamedFile);
  if (stream.Size() != part.streamedSize) throw EMailError(ChangedFileText(part.streamedFile));
  TStringList lines;
  FProgress = 0;
  // After every block read its lines go to the message and the list is
  // emptied, so no more than one block is ever held. A text part keeps its
  // last line back: the soft break of a text without a final line break
  // goes on the very last one.
  const auto drain = [&](bool holdLast) {
    const std::size_t count = lines.Count();
    const std::size_t out = holdLast && count > 0 ? count - 1 : count;
    for (std::size_t i = 0; i < out; ++i) putEncoded(lines[i]);
    std::string kept = out < count ? std::string(lines[out]) : std::string();
    lines.Clear();
    if (out < count) lines.Add(kept);
  };
  // Once a block: its lines go out, and the file's percentage (phase 7) is
  // reported when it reaches the next tenth, not line by line.
  const auto afterBlock = [&](bool holdLast) {
    drain(holdLast);
    const auto progress = static_cast<std::int32_t>(stream.Position() * 100 / part.streamedSize);
    if (progress / 10 != FProgress / 10) {
      FProgress = progress;
      DoProgress();
    }
    ProcessMessages();
  };
  using TForm = TPart::TStreamedForm;
  if (part.form == TForm::QuotedText) {
    TQuotedPrintable encoder(stream, lines);
    encoder.ProcessMessages = [&] { afterBlock(true); };
    TRunningEncoder running(FQPEncoder, encoder);
    encoder.Encode();
    if (lines.Count() > 0 && part.softEnd) {
      std::string last = std::string(lines[lines.Count() - 1]) + "=";
      drain(true);
      lines.Clear();
      putEncoded(last);
    }
  } else if (part.form == TForm::Base64) {
    TBase64 encoder(stream, lines);
    encoder.ReserveOutput = false;
    encoder.ProcessMessages = [&] { afterBlock(false); };
    TRunningEncoder running(FBase64Encoder, encoder);
    encoder.Encode();
  } else {
    TUUCode encoder(stream, lines);
    encoder.ReserveOutput = false;
    encoder.ProcessMessages = [&] {
      if (part.form == TForm::QuotedUUData) lines.Assign(EncodeLines(lines));
      afterBlock(false);
    };
    TRunningEncoder running(FUUEncoder, encoder);
    encoder.Encode();
  }
  drain(false);
  // A file that grew or shrank meanwhile would make a part that is not the
  // file: the message ends without its final "." and nothing is delivered.
  if (stream.Position() != part.streamedSize || stream.Size() != part.streamedSize)
    throw EMailError(ChangedFileText(part.streamedFile));
  if (FTimedOut) throw ETimedOutError();
  if (FCanceled) throw ECanceledError();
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
  for (const std::string& line : BuildHeaderBlock(FMessage, MessageComposition())) AppendMessageLines(line, message);
  message += "\r\n";
  const auto keep = [&message](std::string_view item) { AppendMessageLines(item, message); };
  WriteContent(keep, keep);
  SetStatus(0);
  FProgress = 0;
  DoProgress();
  return message;
}

void TSMTP::SaveMessage(const std::string& path) { WriteWholeFile(path, ComposeMessage()); }

}  // namespace smtpqel
