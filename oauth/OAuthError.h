// A token that could not be obtained: settings that do not make a grant, a
// credential file that cannot be used, or the token endpoint's refusal. The
// message names the component's members ("OAuthClientSecret"); it never
// holds a secret, an assertion or a token.
#pragma once

#include "platform/Exception.h"

namespace smtpqel {

class EOAuthError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace smtpqel
