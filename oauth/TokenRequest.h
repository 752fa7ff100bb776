// Which grant the settings make, where it goes and what it asks for, and the
// form that asks: client credentials with a secret or with a certificate's
// signed assertion, a refresh token, or a Google service account's assertion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "oauth/FormBody.h"
#include "oauth/OAuthSettings.h"

namespace smtpqel {

// AuthorizationCode is the interactive sign-in's exchange (CodeLogin.h); settings never choose it.
enum class TGrant { ClientSecret, ClientCertificate, RefreshToken, ServiceAccount, AuthorizationCode };

// How the log and messages name the grant ("client credentials with a secret").
std::string_view GrantName(TGrant grant);

struct TTokenTarget {
  TGrant grant = TGrant::ClientSecret;
  TOAuthProvider provider = TOAuthProvider::None;
  std::string url;      // the token endpoint
  std::string scope;    // "" when neither the provider nor the settings give one
  std::string client;   // the client ID, or the service account's address
  std::string audience; // the assertion's "aud": the token URL, or the service account's token_uri
};

// The provider's token endpoints and scopes.
inline constexpr std::string_view kMicrosoftLogin = "https://login.microsoftonline.com/";
inline constexpr std::string_view kGoogleTokenUrl = "https://oauth2.googleapis.com/token";
inline constexpr std::string_view kMicrosoftAppScope = "https://outlook.office365.com/.default";
inline constexpr std::string_view kMicrosoftDelegatedScope = "https://outlook.office.com/SMTP.Send offline_access";
inline constexpr std::string_view kGoogleScope = "https://mail.google.com/";

// The grant, endpoint and scope of settings (a service account's key file is
// read for its address and token_uri). Raises EOAuthError naming the members
// when the settings make no grant.
TTokenTarget ResolveTokenTarget(const TOAuthSettings& settings);

// The key a token is cached under: token URL, client, scope and user.
std::string TokenCacheKey(const TTokenTarget& target, const TOAuthSettings& settings);

// Fills form with the request for target (reading the credential files,
// signing assertions dated now, in seconds since 1970). Raises EOAuthError.
void FillTokenForm(const TOAuthSettings& settings, const TTokenTarget& target, std::int64_t now, TFormBody& form);

// The refresh token stored in path: the whole file unprotected, or the first
// line of a file written by hand.
std::string ReadRefreshToken(const std::string& path);

}  // namespace smtpqel
