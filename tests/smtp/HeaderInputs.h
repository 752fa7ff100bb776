// The header block's two inputs for the tests that build blocks directly: a
// message from Ann to b@y and the stamps pinned, so that blocks compare whole.
#pragma once

#include "message/HeaderBlock.h"
#include "message/Message.h"

namespace smtpqel::testing_support {

struct THeaderInputs {
  TMessage message;
  TComposition made;
};

inline THeaderInputs PinnedHeaderInputs() {
  THeaderInputs f;
  f.message.SetFrom("Ann|ann@site");
  f.message.SetRecipient("b@y");
  f.made.Date = "Mon, 01 Jan 2024 12:00:00 +0000";
  f.made.MessageId = "<id.1@site>";
  return f;
}

}  // namespace smtpqel::testing_support
