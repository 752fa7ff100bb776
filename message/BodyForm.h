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
};

TBodyForm PlainBodyForm(const TMessage& message);

}  // namespace smtpqel
