/*
 * Maps a configured provider name to its enum value.
 */
#include "oauth/OAuthSettings.h"

namespace smtpqel {

std::optional<TOAuthProvider> OAuthProviderFromName(std::string_view name) {
  std::string lower;
  // Lowers only ASCII letters, so the result does not depend on the locale.
  for (char c : name) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower.empty()) return TOAuthProvider::None;
  if (lower == "microsoft") return TOAuthProvider::Microsoft;
  if (lower == "google") return TOAuthProvider::Google;
  return std::nullopt;
}

}  // namespace smtpqel
