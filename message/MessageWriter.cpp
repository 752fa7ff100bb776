#include "message/MessageWriter.h"

#include <utility>

#include "encoders/Base64.h"
#include "encoders/QuotedPrintable.h"
#include "encoders/UUCode.h"
#include "mailbase/MailErrors.h"
#include "message/RunningEncoder.h"
#include "platform/Stream.h"

namespace smtpqel {

namespace {

std::string ChangedFileText(const std::string& path) {
  return "Attachment '" + path + "' changed while it was being sent; the message was not finished";
}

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

std::uint64_t Base64LineBytes(std::uint64_t fileBytes) noexcept {
  constexpr std::uint64_t kGroup = TBase64::kChunkBytes, kLine = TBase64::kLineLength, kBreak = 2;
  const std::uint64_t rest = fileBytes % kGroup;
  return fileBytes / kGroup * (kLine + kBreak) + (rest == 0 ? kBreak : 4 * ((rest + 2) / 3) + kBreak);
}

TMessageWriter::TMessageWriter(const TMessage& message, const std::vector<TMessagePart>& parts,
                               const std::string& boundary, TWriterHooks hooks)
    : message_(message), parts_(parts), boundary_(boundary), hooks_(std::move(hooks)) {}

void TMessageWriter::WriteMessage(const TComposition& made, const TMessageSink& sink) {
  for (const std::string& line : BuildHeaderBlock(message_, made)) sink.item(line);
  sink.item("");
  WriteContent(sink);
}

void TMessageWriter::Report(std::int32_t percent) {
  *hooks_.progress = percent;
  if (percent % 10 == 0) hooks_.reportProgress();
}

void TMessageWriter::WriteContent(const TMessageSink& sink) {
  const TStringList& body = message_.Body();
  const std::size_t lines = body.Count();
  for (std::size_t i = 0; i < lines; ++i) {
    sink.item(body[i]);
    Report(lines >= 2 ? RoundedPercent(i, lines - 1) : 0);
  }
  if (message_.Attachments().Empty()) return;
  hooks_.partsBegin();
  for (const TMessagePart& part : parts_) {
    sink.line("");
    const std::size_t partLines = part.lines->Count();
    // A streamed part's percentage is that of its file (StreamPartFile).
    const bool streamed = part.streamedSize != 0;
    for (std::size_t j = 0; j < partLines; ++j) {
      sink.line((*part.lines)[j]);
      if (streamed) continue;
      Report(partLines >= 2 ? RoundedPercent(j, partLines - 1) : 0);
    }
    if (part.streamedSize == 0) continue;
    if (sink.measuredBytes && part.form == TMessagePart::TStreamedForm::Base64) {
      sink.measuredBytes(Base64LineBytes(part.streamedSize));
    } else {
      StreamPartFile(part, sink);
    }
    for (std::string_view line : *part.tail) sink.line(line);
  }
  if (message_.Encoding() == etMIME && parts_.empty()) {
    // The attachments failed and the note went into the body: close the
    // multipart message, which no part did.
    sink.item("");
    sink.item("--" + boundary_ + "--");
  }
}

void TMessageWriter::StreamPartFile(const TMessagePart& part, const TMessageSink& sink) {
  TFileStream stream(part.streamedFile);
  if (stream.Size() != part.streamedSize) throw EMailError(ChangedFileText(part.streamedFile));
  TStringList lines;
  std::int32_t& progress = *hooks_.progress;
  progress = 0;
  // After every block read its lines are written and the list is emptied, so
  // no more than one block is ever held. A text part keeps its last line
  // back: the soft break of a text without a final line break goes on the
  // very last one.
  const auto drain = [&](bool holdLast) {
    const std::size_t count = lines.Count();
    const std::size_t out = holdLast && count > 0 ? count - 1 : count;
    for (std::size_t i = 0; i < out; ++i) sink.line(lines[i]);
    std::string kept = out < count ? std::string(lines[out]) : std::string();
    lines.Clear();
    if (out < count) lines.Add(kept);
  };
  // Once a block: its lines are written, and the file's percentage is
  // reported when it reaches the next tenth, not line by line.
  const auto afterBlock = [&](bool holdLast) {
    drain(holdLast);
    const auto percent = static_cast<std::int32_t>(stream.Position() * 100 / part.streamedSize);
    if (percent / 10 != progress / 10) {
      progress = percent;
      hooks_.reportProgress();
    }
    hooks_.pass();
  };
  using TForm = TMessagePart::TStreamedForm;
  if (part.form == TForm::QuotedText) {
    TQuotedPrintable encoder(stream, lines);
    encoder.ProcessMessages = [&] { afterBlock(true); };
    TRunningEncoder running(*hooks_.quoted, encoder);
    encoder.Encode();
    if (lines.Count() > 0 && part.softEnd) {
      std::string last = std::string(lines[lines.Count() - 1]) + "=";
      drain(true);
      lines.Clear();
      sink.line(last);
    }
  } else if (part.form == TForm::Base64) {
    TBase64 encoder(stream, lines);
    encoder.ReserveOutput = false;
    encoder.ProcessMessages = [&] { afterBlock(false); };
    TRunningEncoder running(*hooks_.base64, encoder);
    encoder.Encode();
  } else {
    TUUCode encoder(stream, lines);
    encoder.ReserveOutput = false;
    encoder.ProcessMessages = [&] {
      if (part.form == TForm::QuotedUUData) lines.Assign(hooks_.quote(lines));
      afterBlock(false);
    };
    TRunningEncoder running(*hooks_.uu, encoder);
    encoder.Encode();
  }
  drain(false);
  // A file that grew or shrank meanwhile would make a part that is not the
  // file: the message stops here, unfinished.
  if (stream.Position() != part.streamedSize || stream.Size() != part.streamedSize)
    throw EMailError(ChangedFileText(part.streamedFile));
  hooks_.streamedEnd();
}

}  // namespace smtpqel
