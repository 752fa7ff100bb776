// The token engine: a token for the settings from the caches, or from the
// token endpoint when none is fresh; a rotated refresh token written back at
// once; each request to the endpoint told to the log as one line (endpoint,
// grant, status, lifetime), never its body.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "oauth/OAuthSettings.h"
#include "oauth/TokenCache.h"
#include "oauth/TokenRequest.h"

namespace smtpqel {

using TOAuthNote = std::function<void(const std::string& line)>;

class TOAuthClient {
 public:
  // cacheFolder: the folder of the file cache; empty keeps tokens in the process only.
  TOAuthClient(TOAuthSettings settings, std::string cacheFolder);

  // A token with at least 5 minutes of life left. Raises EOAuthError (the
  // settings, a credential file, the endpoint's refusal) or EHttpsError.
  std::string AccessToken(const TOAuthNote& note);
  // Forgets the cached token (the server refused it): the next AccessToken asks the endpoint.
  void DropToken();
  // Whether the latest AccessToken came from the endpoint rather than a cache.
  bool Fetched() const noexcept { return fetched_; }
  const TOAuthSettings& Settings() const noexcept { return settings_; }

  // Seconds since 1970; tests move it.
  std::function<std::int64_t()> Clock;

 private:
  std::string Fetch(const TTokenTarget& target, const std::string& key, const TOAuthNote& note);
  void KeepRotatedRefreshToken(const std::string& refreshToken, const TOAuthNote& note) const;

  TOAuthSettings settings_;
  std::optional<TFileTokenCache> fileCache_;
  bool fetched_ = false;
};

}  // namespace smtpqel
