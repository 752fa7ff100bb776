/*
 * Writes signed JSON Web Tokens and reads the claims out of received ones.
 */
#include "oauth/Jwt.h"

#include "oauth/Base64Url.h"

namespace smtpqel {

std::string SignedJwt(nlohmann::json header, const nlohmann::json& claims, const TSigningKey& key) {
  header["alg"] = "RS256";
  header["typ"] = "JWT";
  const std::string signedPart = EncodeBase64Url(header.dump()) + "." + EncodeBase64Url(claims.dump());
  // The signature covers the encoded text with its dot, so signedPart must go out exactly as it
  // was signed.
  return signedPart + "." + EncodeBase64Url(key.SignSha256(signedPart));
}

std::optional<nlohmann::json> JwtClaims(std::string_view token) {
  const std::size_t first = token.find('.');
  const std::size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // In "aa.bb.cc" the dots are at 2 and 5, so the claims are the 5 - 2 - 1 = 2 characters from 3.
  const std::optional<std::string> claims = DecodeBase64Url(token.substr(first + 1, second - first - 1));
  if (!claims) return std::nullopt;
  nlohmann::json parsed = nlohmann::json::parse(*claims, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  return parsed;
}

}  // namespace smtpqel
