// EMIMEError: the encoders' own failure; it belongs with the mail error family
// (mailbase/MailErrors.h) but lives here, since encoders/ depends on platform/
// alone. Raised only by TQuotedPrintable, as "Paragraph is too large".
#pragma once

#include "platform/Exception.h"

namespace smtpqel {

class EMIMEError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace smtpqel
