/*
 * Keeps access tokens for reuse in two places: a map shared by the process, guarded by a mutex,
 * and a folder with a file for each key. Both look a token up by the caller's key and hand it out
 * only while Fresh holds. The file cache treats a file it cannot read as a miss, so the caller
 * simply has no cached token then.
 */
#include "oauth/TokenCache.h"

#include <filesystem>

#include "oauth/CredentialFile.h"
#include "platform/KeySigning.h"
#include "platform/PrivateOutput.h"
#include "platform/Wipe.h"

namespace smtpqel {
namespace {

// A token stops being fresh kRenewBeforeSeconds before it expires, so that one handed out still
// has time left to be used.
bool Fresh(const TCachedToken& token, std::int64_t now) { return token.expiresAt - kRenewBeforeSeconds > now; }

}  // namespace

// The static is built on the first call, and only once even when several threads make it together.
TProcessTokenCache& TProcessTokenCache::Shared() {
  static TProcessTokenCache cache;
  return cache;
}

std::optional<TCachedToken> TProcessTokenCache::Find(const std::string& key, std::int64_t now) {
  const std::lock_guard<std::mutex> hold(lock_);
  const auto found = tokens_.find(key);
  if (found == tokens_.end()) return std::nullopt;
  if (!Fresh(found->second, now)) {
    // Wiped before erase, which would free the memory with the token still in it.
    platform::WipeString(found->second.accessToken);
    tokens_.erase(found);
    return std::nullopt;
  }
  // The copy is made while hold still has the lock, so a later Drop or Store does not touch what
  // the caller got.
  return found->second;
}

void TProcessTokenCache::Store(const std::string& key, TCachedToken token) {
  const std::lock_guard<std::mutex> hold(lock_);
  // A new key gets an empty entry here; for a known one the old token is wiped before the move
  // replaces it.
  TCachedToken& kept = tokens_[key];
  platform::WipeString(kept.accessToken);
  kept = std::move(token);
}

void TProcessTokenCache::Drop(const std::string& key) {
  const std::lock_guard<std::mutex> hold(lock_);
  const auto found = tokens_.find(key);
  if (found == tokens_.end()) return;
  platform::WipeString(found->second.accessToken);
  tokens_.erase(found);
}

// The first 16 bytes of the key's digest become 32 hex digits. So a key of any length or content
// gives a valid file name, and the key itself does not show in the folder.
std::string TFileTokenCache::PathOf(const std::string& key) const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  for (const char c : Sha256Digest(key).substr(0, 16)) {
    name += kHex[static_cast<unsigned char>(c) >> 4];
    name += kHex[static_cast<unsigned char>(c) & 15];
  }
  return (std::filesystem::path(folder_) / ("token-" + name)).string();
}

// The file: "expires SECONDS", the token, each on its own line.
std::optional<TCachedToken> TFileTokenCache::Find(const std::string& key, std::int64_t now) const {
  std::string text;
  try {
    // This also refuses a file that belongs to another user or is open to others, which then
    // counts as a miss.
    text = ReadCredentialFile(PathOf(key), "the token cache");
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::optional<TCachedToken> found;
  const std::size_t lineEnd = text.find('\n');
  if (text.rfind("expires ", 0) == 0 && lineEnd != std::string::npos) {
    TCachedToken token;
    try {
      // "expires " is 8 characters long, so the number runs from 8 to the line's end.
      token.expiresAt = std::stoll(text.substr(8, lineEnd - 8));
    } catch (const std::exception&) {
      // An expiry of 0 is long past, so a damaged number makes the token stale.
      token.expiresAt = 0;
    }
    const std::size_t tokenEnd = text.find('\n', lineEnd + 1);
    token.accessToken = text.substr(lineEnd + 1, tokenEnd == std::string::npos ? std::string::npos : tokenEnd - lineEnd - 1);
    // A file that passed through a Windows editor ends its lines in CR LF.
    if (!token.accessToken.empty() && token.accessToken.back() == '\r') token.accessToken.pop_back();
    if (!token.accessToken.empty() && Fresh(token, now)) found = std::move(token);
  }
  platform::WipeString(text);
  return found;
}

bool TFileTokenCache::Store(const std::string& key, const TCachedToken& token, std::string& why) const {
  std::error_code failed;
  const std::filesystem::path folder(folder_);
  if (!std::filesystem::is_directory(folder, failed)) {
    std::filesystem::create_directories(folder, failed);
    if (failed) {
      why = "cannot create " + folder_ + ": " + failed.message();
      return false;
    }
    // Only a folder created here is narrowed to its owner; one that was there before keeps its
    // mode.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, failed);
  }
  // Find parses exactly this layout, so the two must change together.
  std::string content = "expires " + std::to_string(token.expiresAt) + "\n" + token.accessToken + "\n";
  const bool stored = ReplacePrivateFile(PathOf(key), content, why);
  platform::WipeString(content);
  return stored;
}

void TFileTokenCache::Drop(const std::string& key) const {
  // With an error_code remove does not throw for a file that is absent or cannot be deleted.
  std::error_code ignored;
  std::filesystem::remove(PathOf(key), ignored);
}

}  // namespace smtpqel
