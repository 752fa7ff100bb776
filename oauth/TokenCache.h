// Access tokens kept until 5 minutes before they expire, keyed by token URL,
// client, scope and user (TokenCacheKey): in the process, shared by every
// object and thread, and natively also in one private file per key in a
// cache folder, so that programs started once per message do not ask the
// endpoint each time.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace smtpqel {

// A token is used only while it has this much life left.
inline constexpr std::int64_t kRenewBeforeSeconds = 300;

struct TCachedToken {
  std::string accessToken;
  std::int64_t expiresAt = 0;  // seconds since 1970
};

class TProcessTokenCache {
 public:
  static TProcessTokenCache& Shared();
  std::optional<TCachedToken> Find(const std::string& key, std::int64_t now);
  void Store(const std::string& key, TCachedToken token);
  void Drop(const std::string& key);

 private:
  std::mutex lock_;
  std::map<std::string, TCachedToken> tokens_;
};

// One file per key in folder (created with mode 0700 when missing): written
// with mode 0600 at once, read only when it belongs to the user and nobody
// else may read it. Every failure only means "not cached".
class TFileTokenCache {
 public:
  explicit TFileTokenCache(std::string folder) : folder_(std::move(folder)) {}
  std::optional<TCachedToken> Find(const std::string& key, std::int64_t now) const;
  // False with why set when the token could not be kept.
  bool Store(const std::string& key, const TCachedToken& token, std::string& why) const;
  void Drop(const std::string& key) const;
  std::string PathOf(const std::string& key) const;

 private:
  std::string folder_;
};

}  // namespace smtpqel
