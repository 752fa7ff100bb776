// A message written elsewhere (RFC 5322: a header block, a blank line, a
// body) that goes out as it stands instead of being built by the component.
//
// Any line break is accepted on input; the wire gets CR LF and dot-stuffing
// from the one place that does that (DataLines.h). What is refused: text
// whose first line is not a header field, a header block with a line that is
// neither a field nor a continuation, and any line over 998 octets (folding
// or re-encoding it would change a message that may be signed).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mailbase/MailErrors.h"

namespace smtpqel {

// A prepared message that cannot be sent as it stands; the message says why.
class EMessageFormatError : public EMailError {
 public:
  using EMailError::EMailError;
};

struct TPreparedMessage {
  // Each header field as given, its folded lines joined by CR LF.
  std::vector<std::string> fields;
  // Everything after the blank line, without the last line break (the
  // final "." follows on a line of its own).
  std::string body;

  // The unfolded value of every field called name (any case), in order.
  std::vector<std::string> Values(std::string_view name) const;
  // Drops every field called name (any case), continuation lines included.
  void RemoveFields(std::string_view name);
  // Whether a field called name (any case) is present.
  bool Has(std::string_view name) const;
};

// Splits text into header fields and body; raises EMessageFormatError.
TPreparedMessage ParsePreparedMessage(std::string_view text);

}  // namespace smtpqel
