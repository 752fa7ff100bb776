// The token endpoint's answer: the access token with its lifetime and a new
// refresh token when it rotated, or the refusal worded for the person who has
// to fix it (the endpoint's error, the first line of its description, the
// AADSTS code and a hint for the common ones).
#pragma once

#include <cstdint>
#include <string>

#include "oauth/TokenRequest.h"
#include "platform/HttpsPost.h"

namespace smtpqel {

struct TIssuedToken {
  std::string accessToken;
  std::int64_t expiresIn = 0;  // seconds
  std::string refreshToken;    // empty when the endpoint sent none
};

// Raises EOAuthError with the refusal's words for anything but a token.
TIssuedToken ReadTokenAnswer(const THttpsAnswer& answer, const TTokenTarget& target);

// The hint for an endpoint's error and AADSTS code ("" when none fits).
std::string TokenErrorHint(const std::string& error, const std::string& aadsts, const TTokenTarget& target);

// The endpoint as the log and messages show it: scheme, host and path.
std::string EndpointShown(const std::string& url);

}  // namespace smtpqel
