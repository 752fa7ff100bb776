// A message written elsewhere (RFC 5322: a header block, a blank line, a
// body) that goes out as it stands instead of being built by the component.
//
// Any line break is accepted on input; the wire gets CR LF and dot-stuffing
// from the one place that does that (DataLines.h). What is refused: text
// whose first line is not a header field, a header block with a line that is
// neither a field nor a continuation, and any line over 998 octets (folding
// or re-encoding it would change a message that may be signed).
//
// A message can be taken from text held whole, or from a byte source: then
// only the header block is read at once and the body is read in bounded
// blocks while it is sent, so that its size does not matter.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "message/LineReader.h"
#include "message/MessageFormatError.h"

namespace smtpqel {

// The body of a prepared message that is read while it is sent: once.
class TPreparedBody {
 public:
  explicit TPreparedBody(TLineReader lines) : lines_(std::move(lines)) {}
  // The next piece of the body: whole lines without the break of the last
  // one, which the sender ends with CR LF; false at the end. A body that is a
  // single empty line gives nothing, as one held whole does. Raises
  // EMessageFormatError at a line over 998 octets, as soon as it is read, and
  // passes on what the byte source raises.
  bool Next(std::string_view& item);
  // Whether any of it was read.
  bool Started() const noexcept { return started_; }

 private:
  TLineReader lines_;
  bool started_ = false;
};

struct TPreparedMessage {
  // Each header field as given, its folded lines joined by CR LF.
  std::vector<std::string> fields;
  // Everything after the blank line, without the last line break (the
  // final "." follows on a line of its own), when the text was held whole.
  std::string body;
  // The body still to be read, when the message comes from a byte source
  // (body is then empty).
  std::unique_ptr<TPreparedBody> bodySource;

  // The unfolded value of every field called name (any case), in order.
  std::vector<std::string> Values(std::string_view name) const;
  // Drops every field called name (any case), continuation lines included.
  void RemoveFields(std::string_view name);
  // Whether a field called name (any case) is present.
  bool Has(std::string_view name) const;
  // False once a body read from a byte source was started: it cannot be sent again.
  bool BodyUnread() const noexcept { return !bodySource || !bodySource->Started(); }
};

// Whether line (without its break) starts a header field: printable ASCII
// but ':' for the name, then ':' (RFC 5322 3.6.8).
bool StartsHeaderField(std::string_view line) noexcept;

// Splits text into header fields and body; raises EMessageFormatError.
TPreparedMessage ParsePreparedMessage(std::string_view text);
// Reads the header block from reader and leaves the rest as bodySource;
// raises EMessageFormatError for the header block and passes on what reader
// raises.
TPreparedMessage ReadPreparedMessage(TByteReader reader);

}  // namespace smtpqel
