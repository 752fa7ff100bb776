// How a plain body (no HTML, no inline images) goes out, by the rule of
// TextForm.h: its charset label and whether it goes quoted-printable.
// Without MIME the "begin" lines of uuencoded attachments run on in the
// body, so their names are judged with its text.
#pragma once

#include <string>

#include "message/Message.h"

namespace smtpqel {

struct TBodyForm {
  std::string charSet;  // the label of the Content-Type line
  bool quoted = false;  // under us-ascii plain 7-bit lines go as they are
  bool fitsEightBit = false;  // no NUL and no over-long line: it could go 8bit
};

// withNameNotes: the uuencoded blocks get the notes that give names beyond
// ASCII (UUNameNote), which then count as body text.
TBodyForm PlainBodyForm(const TMessage& message, bool withNameNotes);

}  // namespace smtpqel
