// The refusal of a message text that cannot be sent as it stands.
#pragma once

#include "mailbase/MailErrors.h"

namespace smtpqel {

// A prepared message that cannot be sent as it stands; the message says why.
class EMessageFormatError : public EMailError {
 public:
  using EMailError::EMailError;
};

}  // namespace smtpqel
