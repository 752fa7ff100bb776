// The message content prepared before the envelope: the body in
// quoted-printable when it is not plain 7-bit text (see TextForm.h), every
// attachment read and encoded into a finished part (RFC 2045, 2046 for MIME;
// the traditional "begin 600 name" block for uuencode), and a boundary that
// no line of the body or of a textual part starts with. A file of
// kStreamedFileBytes or more is only opened and measured here; its part gets
// its frame now and its encoded lines while DATA goes out.
//
// A failure to read or encode an attachment does not fail the send: every
// part is dropped and a note at the end of the body says so. Only a cancel
// passes through.
// The frames of the MIME parts come from MimeParts.h.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "encoders/Base64.h"
#include "encoders/ContentType.h"
#include "encoders/QuotedPrintable.h"
#include "encoders/UUCode.h"
#include "message/AttachmentNames.h"
#include "message/BodyForm.h"
#include "message/Boundary.h"
#include "message/MimeParts.h"
#include "message/PartLines.h"
#include "message/RunningEncoder.h"
#include "message/TextForm.h"
#include "platform/Stream.h"
#include "smtp/Smtp.h"

namespace smtpqel {

void TSMTP::EncodeBody(bool eightBitOffered) {
  FBodyHeaders.clear();
  FBodyEightBit = false;
  FUUNameNotes = false;
  if (FMessage.HasRichBody()) {
    EncodeRichBody();
    return;
  }
  TBodyForm form = PlainBodyForm(FMessage, false);
  // The notes that give uuencoded names beyond ASCII would make a 7-bit body
  // quoted-printable, and a quoted-printable uuencoded block is one no
  // uudecoder reads: they come only where the body is beyond ASCII anyway
  // or the server takes 8bit.
  FUUNameNotes = FMessage.Encoding() == etUU && (form.quoted || eightBitOffered);
  if (FUUNameNotes) form = PlainBodyForm(FMessage, true);
  FBodyCharSet = std::move(form.charSet);
  FBodyQuoted = form.quoted;
  if (!FBodyQuoted) return;
  // Quoted-printable would turn the uuencoded lines (whose alphabet holds
  // "=") into lines no uudecoder reads; 8bit leaves them as they are.
  if (FMessage.Encoding() == etUU && eightBitOffered && form.fitsEightBit) {
    FBodyQuoted = false;
    FBodyEightBit = true;
    return;
  }
  FMessage.Body().Assign(EncodeLines(FMessage.Body()));
}

TStringList TSMTP::EncodeLines(const TStringList& lines) {
  TMemoryStream stream;
  for (std::string_view line : lines) {
    stream.Write(line);
    stream.Write("\r\n");
  }
  stream.SetPosition(0);
  TStringList encoded;
  TQuotedPrintable encoder(stream, encoded);
  RunEncoder(encoder, FQPEncoder, &ProcessMessages);  // Cancel does not stop the body (phase 2)
  return encoded;
}

void TSMTP::PrepareAttachments() {
  if (FMessage.Attachments().Empty()) return;
  FEncodedParts.clear();
  FAttachmentFailure.clear();
  FAttachmentIndex = 0;
  try {
    if (FMessage.Encoding() == etUU) {
      EncodeUUAttachments();
    } else {
      EncodeMIMEAttachments();
    }
  } catch (const ECanceledError&) {
    throw;
  } catch (const std::exception& failure) {
    RecordAttachmentFailure(failure.what());
  } catch (...) {
    RecordAttachmentFailure("unknown error");
  }
  // Without parts (they failed) the body alone still meets the boundary.
  if (FMessage.Encoding() == etMIME && FEncodedParts.empty()) ChooseBoundary({&FMessage.Body()});
}

void TSMTP::AddNote() {
  FEncodedParts.clear();
  const std::string count = std::to_string(FMessage.Attachments().Count());
  const std::string note[] = {"", "**" + count + " file(s) were attached to this",
                              "**message.  They could not be sent due to error during encoding"};
  // A multipart body ends with its closing boundary, after which no reader
  // shows anything: the note goes at the end of the text part, in front of
  // the blank line and the boundary line that close it.
  if (!FBodyHeaders.empty()) {
    const std::string boundaryLine = "--" + (FMessage.HTMLBody().empty() ? FRelatedBoundary : FAlternativeBoundary);
    for (std::size_t i = 1; i < FMessage.Body().Count(); ++i) {
      if (FMessage.Body()[i] == boundaryLine) {
        for (std::size_t k = 0; k < std::size(note); ++k) FMessage.Body().Insert(i - 1 + k, note[k]);
        return;
      }
    }
  }
  for (const std::string& line : note) FMessage.Body().Add(line);
}

void TSMTP::DropPartsAndRaiseCanceled() {
  FEncodedParts.clear();
  throw ECanceledError();
}

void TSMTP::EncodeMIMEAttachments() {
  SetStatus(TPhase::Encoding);
  FStreamedTextMarkers.clear();
  std::vector<TAttachmentFile> files(FMessage.Attachments().Count());
  for (std::size_t i = 0; i < files.size(); ++i) {
    TAttachmentFile& file = files[i];
    FAttachmentIndex = i;
    file.path = FMessage.Attachments()[i];
    file.contentType = GetContentType(file.path);
    file.textual = IsTextualContentType(file.contentType);
    TFileStream stream(file.path);
    if (!file.textual && stream.Size() >= kStreamedFileBytes) {
      // Encoded as it goes out (TMessageWriter, MessageWriter.h); opening it here is the check.
      file.streamedSize = stream.Size();
      continue;
    }
    if (file.textual) {
      bool holdsDoubleHyphen = false;
      file.charSet = PartCharSetName(ScanStream(stream, &holdsDoubleHyphen));
      stream.SetPosition(0);
      if (stream.Size() >= kStreamedFileBytes && !holdsDoubleHyphen) {
        // Quoted-printable writes "-" as it is, so a line of the encoded
        // text can start with "--" only where the file has "--": without
        // one, nothing here can clash with a boundary.
        file.streamedSize = stream.Size();
        file.softEnd = !EndsWithCrLf(stream);
        continue;
      }
      if (stream.Size() >= kStreamedFileBytes) {
        // Encoded once here only to learn which boundary lines it holds,
        // keeping those and nothing else, and again as it goes out.
        file.streamedSize = stream.Size();
        TStringList block;
        TQuotedPrintable encoder(stream, block);
        encoder.ProcessMessages = [this, &block] {
          CollectBoundaryMarkers(block, FStreamedTextMarkers);
          block.Clear();
          ProcessMessages();
        };
        {
          TRunningEncoder running(FQPEncoder, encoder);
          encoder.Encode();
        }
        if (encoder.Canceled) DropPartsAndRaiseCanceled();
        CollectBoundaryMarkers(block, FStreamedTextMarkers);
        file.softEnd = !EndsWithCrLf(stream);
        continue;
      }
      TQuotedPrintable encoder(stream, file.lines);
      if (RunEncoder(encoder, FQPEncoder, &ProcessMessages)) DropPartsAndRaiseCanceled();
      file.softEnd = !EndsWithCrLf(stream);
    } else {
      TBase64 encoder(stream, file.lines);
      encoder.OnProgress = [this](TBase64& sender) { Base64Progress(sender); };
      if (RunEncoder(encoder, FBase64Encoder, &ProcessMessages)) DropPartsAndRaiseCanceled();
    }
  }
  // Base64 lines never start with "-": only the text can hold the boundary.
  std::vector<const TStringList*> texts{&FMessage.Body()};
  for (const TAttachmentFile& file : files) {
    if (file.textual) texts.push_back(&file.lines);
  }
  ChooseBoundary(texts);

  for (TMessagePart& part : MimeAttachmentParts(files, FBoundary)) FEncodedParts.push_back(std::move(part));
}

void TSMTP::ChooseBoundary(const std::vector<const TStringList*>& texts) {
  auto occurs = [&] {
    for (const TStringList* lines : texts) {
      if (BoundaryOccursIn(FBoundary, *lines)) return true;
    }
    return false;
  };
  // Streamed text parts left only their lines that start with "--", cut to
  // the length of a boundary line.
  auto occursInStreamed = [&] { return FStreamedTextMarkers.count("--" + FBoundary) != 0; };
  while (occurs() || occursInStreamed()) FBoundary = BoundarySource ? BoundarySource() : MakeBoundary();
}

void TSMTP::EncodeUUAttachments() {
  SetStatus(TPhase::Encoding);
  const std::size_t count = FMessage.Attachments().Count();
  for (std::size_t i = 0; i < count; ++i) {
    FAttachmentIndex = i;
    const std::string path(FMessage.Attachments()[i]);
    const bool last = i + 1 == count;
    auto part = std::make_unique<TStringList>();
    TFileStream stream(path);
    if (stream.Size() >= kStreamedFileBytes) {
      // Encoded as it goes out (TMessageWriter, MessageWriter.h); opening it here is
      // the check. The frame around the data lines is ready now.
      if (const std::string note = UUNameNote(path); FUUNameNotes && !note.empty()) part->Add(note);
      part->Add(UUBeginLine(path));
      auto tail = std::make_unique<TStringList>();
      AddUUEnd(*tail, last);
      if (FBodyQuoted) {
        part = std::make_unique<TStringList>(EncodeLines(*part));
        tail = std::make_unique<TStringList>(EncodeLines(*tail));
      }
      FEncodedParts.push_back(
          TPart{.lines = std::move(part),
                .streamedFile = path,
                .streamedSize = stream.Size(),
                .tail = std::move(tail),
                .form = FBodyQuoted ? TPart::TStreamedForm::QuotedUUData : TPart::TStreamedForm::UUData});
      continue;
    }
    TUUCode encoder(stream, *part);
    encoder.OnProgress = [this](TUUCode& sender) { UUProgress(sender); };
    if (RunEncoder(encoder, FUUEncoder, &ProcessMessages)) DropPartsAndRaiseCanceled();
    part->Insert(0, UUBeginLine(path));
    if (const std::string note = UUNameNote(path); FUUNameNotes && !note.empty()) part->Insert(0, note);
    AddUUEnd(*part, last);
    // Without MIME the parts run on in the body: when the body is declared
    // quoted-printable, so must they be (the uuencode alphabet holds "=").
    // Quoted-printable ends its lines where they end, so line by line or
    // block by block (a streamed file) gives the same text.
    if (FBodyQuoted) part = std::make_unique<TStringList>(EncodeLines(*part));
    FEncodedParts.push_back(TPart{.lines = std::move(part)});
  }
}

void TSMTP::Base64Progress(TBase64& sender) {
  FProgress = sender.Progress;
  DoProgress();
}

void TSMTP::UUProgress(TUUCode& sender) {
  FProgress = sender.Progress;
  DoProgress();
}

}  // namespace smtpqel
