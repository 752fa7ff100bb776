#include "oauth/TokenClient.h"

#include <chrono>

#include "oauth/OAuthError.h"
#include "oauth/TokenAnswer.h"
#include "platform/PrivateOutput.h"
#include "platform/UserProtection.h"
#include "platform/Wipe.h"

namespace smtpqel {

TOAuthClient::TOAuthClient(TOAuthSettings settings, std::string cacheFolder) : settings_(std::move(settings)) {
  if (!cacheFolder.empty()) fileCache_.emplace(std::move(cacheFolder));
  Clock = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
}

std::string TOAuthClient::AccessToken(const TOAuthNote& note) {
  const TTokenTarget target = ResolveTokenTarget(settings_);
  const std::string key = TokenCacheKey(target, settings_);
  const std::int64_t now = Clock();
  fetched_ = false;
  if (std::optional<TCachedToken> kept = TProcessTokenCache::Shared().Find(key, now)) {
    note("OAuth token for " + EndpointShown(target.url) + " from the process cache, valid " +
         std::to_string(kept->expiresAt - now) + " s more");
    return std::move(kept->accessToken);
  }
  if (fileCache_) {
    if (std::optional<TCachedToken> kept = fileCache_->Find(key, now)) {
      note("OAuth token for " + EndpointShown(target.url) + " from the cache file, valid " +
           std::to_string(kept->expiresAt - now) + " s more");
      TProcessTokenCache::Shared().Store(key, *kept);
      return std::move(kept->accessToken);
    }
  }
  return Fetch(target, key, note);
}

std::string TOAuthClient::Fetch(const TTokenTarget& target, const std::string& key, const TOAuthNote& note) {
  const std::int64_t now = Clock();
  TFormBody form;
  FillTokenForm(settings_, target, now, form);
  const std::string said = "OAuth token request to " + EndpointShown(target.url) + " (" +
                           std::string(GrantName(target.grant)) + "): ";
  THttpsAnswer answer;
  try {
    answer = PostForm(target.url, form.Text(), settings_.trust, settings_.timeoutMs);
  } catch (const EHttpsError& e) {
    note(said + "no answer");
    throw EOAuthError("no token from " + EndpointShown(target.url) + ": " + e.Message());
  }
  TIssuedToken issued;
  try {
    issued = ReadTokenAnswer(answer, target);
  } catch (const EOAuthError&) {
    note(said + "HTTP " + std::to_string(answer.Status) + ", refused");
    platform::WipeString(answer.Body);
    throw;
  }
  platform::WipeString(answer.Body);
  note(said + "HTTP " + std::to_string(answer.Status) + ", token valid " + std::to_string(issued.expiresIn) + " s");
  if (target.grant == TGrant::RefreshToken && !issued.refreshToken.empty())
    KeepRotatedRefreshToken(issued.refreshToken, note);
  platform::WipeString(issued.refreshToken);
  const TCachedToken token{issued.accessToken, now + issued.expiresIn};
  TProcessTokenCache::Shared().Store(key, token);
  if (fileCache_) {
    std::string why;
    if (!fileCache_->Store(key, token, why)) note("OAuth token not kept in the cache file: " + why);
  }
  fetched_ = true;
  return std::move(issued.accessToken);
}

void TOAuthClient::KeepRotatedRefreshToken(const std::string& refreshToken, const TOAuthNote& note) const {
  std::string current;
  try {
    current = ReadRefreshToken(settings_.refreshTokenFile);
  } catch (const EOAuthError&) {
  }
  const bool same = current == refreshToken;
  platform::WipeString(current);
  if (same) return;
  std::string stored = ProtectForUser(refreshToken);
  std::string why;
  const bool replaced = ReplacePrivateFile(settings_.refreshTokenFile, stored, why);
  platform::WipeString(stored);
  // The access token is good either way; the log says the file is behind.
  note(replaced ? "OAuth refresh token renewed in " + settings_.refreshTokenFile
                : "OAuth refresh token renewed, but " + settings_.refreshTokenFile + " cannot be rewritten: " + why);
}

void TOAuthClient::DropToken() {
  const TTokenTarget target = ResolveTokenTarget(settings_);
  const std::string key = TokenCacheKey(target, settings_);
  TProcessTokenCache::Shared().Drop(key);
  if (fileCache_) fileCache_->Drop(key);
}

}  // namespace smtpqel
