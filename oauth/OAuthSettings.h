// What the component needs to obtain an OAuth 2.0 access token for SMTP by
// itself: the provider, the application's identity and one of its
// credentials, and where to ask. The grant follows from which credential is
// given (TokenRequest.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/HttpsPost.h"

namespace smtpqel {

enum class TOAuthProvider { None, Microsoft, Google };

// "microsoft", "google" or "" in any case; nullopt for anything else.
std::optional<TOAuthProvider> OAuthProviderFromName(std::string_view name);

struct TOAuthSettings {
  TOAuthProvider provider = TOAuthProvider::None;
  std::string tenant;            // Microsoft: tenant ID or domain; "" is "organizations" for delegated grants
  std::string clientId;
  std::string clientSecret;      // secret: never logged or quoted
  std::string certificate;       // a PEM file (key and certificate) or "store:..." on Windows
  std::string serviceAccount;    // a Google service account's JSON key file
  std::string refreshTokenFile;  // the file that holds the refresh token (rewritten when it rotates)
  std::string tokenUrl;          // overrides the provider's token endpoint
  std::string scope;             // overrides the provider's scope
  std::string userName;          // the mailbox: the service account's "sub", part of the cache key
  THttpsTrust trust;
  unsigned timeoutMs = 60000;

  // Whether the component is to obtain tokens itself.
  bool Active() const noexcept { return provider != TOAuthProvider::None || !tokenUrl.empty(); }
};

}  // namespace smtpqel
