// JSON Web Tokens (RFC 7519) as OAuth client assertions use them: signed
// RS256, and read back (unverified) to show an access token's claims.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/KeySigning.h"

namespace smtpqel {

// header.claims.signature, each part base64url; header gets "alg": "RS256"
// and "typ": "JWT" besides what it holds.
std::string SignedJwt(nlohmann::json header, const nlohmann::json& claims, const TSigningKey& key);

// The claims of a token that has the form of a JWT; nullopt for an opaque
// token. The signature is not checked: only the endpoint's issuer can.
std::optional<nlohmann::json> JwtClaims(std::string_view token);

}  // namespace smtpqel
