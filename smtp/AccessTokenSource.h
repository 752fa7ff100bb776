// Where the XOAUTH2 login gets its access token when the caller gave none:
// filled by the front ends (the OAuth engine, OAuthTokenSource.h), asked by
// the session before it connects and again after the server refused a token.
#pragma once

#include <functional>
#include <string>

#include "smtp/Secret.h"

namespace smtpqel {

class TAccessTokenSource {
 public:
  virtual ~TAccessTokenSource() = default;
  // A token to log in with; note takes the lines for the session log.
  // Raises ELoginError when none can be had.
  virtual TSecret Token(const std::function<void(const std::string&)>& note) = 0;
  // The server refused the latest token: forget it, the next Token asks anew.
  virtual void Refused() = 0;
};

}  // namespace smtpqel
