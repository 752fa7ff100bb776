// TMessageWriter: a prepared message turned into its lines, in order, through
// a sink: the header block, the blank line, the body items, every part (the
// lines of a streamed file encoded block by block as they are written) and,
// when the attachments failed and the note stands in the body, the closing
// boundary no part wrote. Saving and sending both write through it, so a
// saved message is line for line what a server received; what the lines
// become (CR LF, dot-stuffing on the wire) is the sink's business.
//
// The writer knows no session: it reports its percentage and the start of
// the parts, and lets its runner pass messages and stop it, through hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "message/HeaderBlock.h"
#include "message/Message.h"
#include "message/MessagePart.h"
#include "platform/StringList.h"

namespace smtpqel {

class TBase64;
class TQuotedPrintable;
class TUUCode;

// Where the lines go: body items (an item may hold line breaks) and the
// lines encoders and part headers made (never a break).
struct TMessageSink {
  std::function<void(std::string_view item)> item;
  std::function<void(std::string_view line)> line;
  // When set, a streamed Base64 file is not encoded: its lines' bytes (each
  // with its CR LF) are reported instead, counted from the file's size.
  std::function<void(std::uint64_t bytes)> measuredBytes;
};

// The bytes of the Base64 lines of a file of fileBytes bytes, each line with
// its CR LF, as TBase64 writes them (an empty last line after a whole
// number of 57-byte groups).
std::uint64_t Base64LineBytes(std::uint64_t fileBytes) noexcept;

// What the writer tells, and asks of, whoever runs it.
struct TWriterHooks {
  // The percentage of what is being written; reportProgress is called when
  // it reached the next tenth.
  std::int32_t* progress = nullptr;
  std::function<void()> reportProgress;
  // The parts start, after the body.
  std::function<void()> partsBegin;
  // After every block read of a streamed file, once its lines were written.
  std::function<void()> pass;
  // After a streamed file was written whole: may raise to stop the message.
  std::function<void()> streamedEnd;
  // The lines, each ended by CR LF, as quoted-printable lines.
  std::function<TStringList(const TStringList& lines)> quote;
  // Point at the encoder of a streamed file while it runs, so that a cancel
  // reaches it.
  TBase64** base64 = nullptr;
  TQuotedPrintable** quoted = nullptr;
  TUUCode** uu = nullptr;
};

class TMessageWriter {
 public:
  // message with its body as prepared (encoded, with any note), parts and
  // the multipart boundary; all must outlive the writer.
  TMessageWriter(const TMessage& message, const std::vector<TMessagePart>& parts, const std::string& boundary,
                 TWriterHooks hooks);

  // The header block, the blank line and the content.
  void WriteMessage(const TComposition& made, const TMessageSink& sink);
  // The body items, then the parts; raises EMailError when a streamed file
  // cannot be read or its size changed since it was measured.
  void WriteContent(const TMessageSink& sink);

 private:
  void Report(std::int32_t percent);
  void StreamPartFile(const TMessagePart& part, const TMessageSink& sink);

  const TMessage& message_;
  const std::vector<TMessagePart>& parts_;
  const std::string& boundary_;
  TWriterHooks hooks_;
};

}  // namespace smtpqel
