// What an access token says about itself when it is a JWT (Microsoft's are):
// the claims that decide whether an SMTP server takes it, and what is wrong
// with them for SMTP. Shown by --probe; opaque tokens (Google's) say nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace smtpqel {

struct TTokenClaims {
  std::vector<std::string> lines;     // "aud: https://outlook.office365.com", ...
  std::vector<std::string> warnings;  // one sentence each
};

// nullopt for a token that is not a JWT. now: seconds since 1970.
std::optional<TTokenClaims> SmtpTokenClaims(std::string_view token, std::int64_t now);

}  // namespace smtpqel
