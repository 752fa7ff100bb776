// Base64url without padding (RFC 4648 section 5), as JWTs and PKCE use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace smtpqel {

std::string EncodeBase64Url(std::string_view bytes);
// nullopt when text is not base64url.
std::optional<std::string> DecodeBase64Url(std::string_view text);

}  // namespace smtpqel
