// The one-time interactive sign-in for Google, whose device flow does not
// allow the mail scope: the authorization code grant with PKCE (RFC 7636,
// S256) and a loopback redirect (RFC 8252). The user opens AuthorizationUrl
// in a browser; the browser comes back to http://127.0.0.1:PORT with the
// code and the state; the code and the verifier are exchanged for tokens.
#pragma once

#include <string>
#include <string_view>

#include "oauth/DeviceLogin.h"
#include "oauth/OAuthSettings.h"
#include "oauth/TokenAnswer.h"

namespace smtpqel {

inline constexpr std::string_view kGoogleAuthUrl = "https://accounts.google.com/o/oauth2/v2/auth";

struct TCodeLogin {
  std::string redirectUri;   // http://127.0.0.1:PORT
  std::string codeVerifier;  // secret: never shown
  std::string state;         // ties the redirect to this sign-in
  std::string url;           // the page the user opens
};

// A sign-in for the settings' client and scope, redirected to port: a fresh
// verifier (64 base64url characters from 48 random bytes) and state.
TCodeLogin StartCodeLogin(const TOAuthSettings& settings, std::string_view authUrl, unsigned short port);

// The code in the redirect's request target ("/?state=...&code=..."). Raises
// EOAuthError in words when the answer is an error (access_denied: the user
// declined), carries another state or none, or no code.
std::string CodeFromRedirect(const TCodeLogin& login, std::string_view target);

// Exchanges code at the token endpoint. Returns the tokens (refreshToken
// set). Raises EOAuthError with the endpoint's refusal, or when it gave no
// refresh token.
TIssuedToken ExchangeCode(const TOAuthSettings& settings, const TCodeLogin& login, const std::string& code,
                          const TFormPoster& post);

}  // namespace smtpqel
