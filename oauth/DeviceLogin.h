// The one-time interactive sign-in that gives a refresh token, Microsoft's
// device code flow (RFC 8628): the device code endpoint names a code and a
// page where the user signs in elsewhere; the token endpoint is polled every
// `interval` seconds (5 more after slow_down) until the tokens come, the
// user declines or the code expires.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "oauth/OAuthSettings.h"
#include "oauth/TokenAnswer.h"
#include "oauth/TokenRequest.h"

namespace smtpqel {

struct TDeviceCode {
  std::string deviceCode;       // secret: never shown
  std::string userCode;
  std::string verificationUri;
  std::string message;          // the endpoint's own instruction, when it sent one
  std::int64_t interval = 5;    // seconds between polls
  std::int64_t expiresIn = 900;
};

// Posts a form and returns the answer: PostForm, or a stand-in in tests.
using TFormPoster = std::function<THttpsAnswer(const std::string& url, const std::string& body)>;

// Where an interactive sign-in gets its tokens and what it asks for: the
// endpoint and scope of the refresh token grant the settings then make.
TTokenTarget DelegatedTarget(TOAuthSettings settings);

// Microsoft's device code endpoint of the settings' tenant ("organizations" when none).
std::string MicrosoftDeviceCodeUrl(const TOAuthSettings& settings);

// Asks deviceUrl for a code for the settings' client and scope. Raises EOAuthError.
TDeviceCode StartDeviceLogin(const TOAuthSettings& settings, const std::string& deviceUrl, const TFormPoster& post);

// Polls the token endpoint for code; wait(seconds) sleeps between polls.
// Returns the tokens (refreshToken set). Raises EOAuthError when the user
// declined, the code expired or the endpoint refused.
TIssuedToken PollDeviceLogin(const TOAuthSettings& settings, const TDeviceCode& code, const TFormPoster& post,
                             const std::function<void(std::int64_t seconds)>& wait);

}  // namespace smtpqel
