#include "oauth/TokenClaims.h"

#include "oauth/Jwt.h"

namespace smtpqel {
namespace {

// The audiences Exchange Online takes for SMTP (with or without a trailing slash).
bool IsOutlookAudience(std::string audience) {
  if (!audience.empty() && audience.back() == '/') audience.pop_back();
  return audience == "https://outlook.office.com" || audience == "https://outlook.office365.com" ||
         audience == "00000002-0000-0ff1-ce00-000000000000";  // Exchange Online's application ID
}

bool IsGraphAudience(const std::string& audience) {
  return audience.rfind("https://graph.microsoft.com", 0) == 0 || audience == "00000003-0000-0000-c000-000000000000";
}

std::string Text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::string joined;
    for (const nlohmann::json& item : value) joined += (joined.empty() ? "" : " ") + Text(item);
    return joined;
  }
  return value.dump();
}

bool HasWord(const std::string& words, std::string_view word) {
  for (std::size_t at = 0; (at = words.find(word, at)) != std::string::npos; at += word.size()) {
    const bool starts = at == 0 || words[at - 1] == ' ';
    const bool ends = at + word.size() == words.size() || words[at + word.size()] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

std::optional<TTokenClaims> SmtpTokenClaims(std::string_view token, std::int64_t now) {
  const std::optional<nlohmann::json> claims = JwtClaims(token);
  if (!claims) return std::nullopt;
  TTokenClaims shown;
  const auto claim = [&](const char* name) { return claims->contains(name) ? Text((*claims)[name]) : std::string(); };
  for (const char* name : {"aud", "scp", "roles", "upn", "unique_name", "appid", "tid"})
    if (const std::string value = claim(name); !value.empty()) shown.lines.push_back(std::string(name) + ": " + value);
  const std::string audience = claim("aud");
  if (IsGraphAudience(audience))
    shown.warnings.push_back("the token is for Microsoft Graph (" + audience +
                             "), not for Exchange Online: SMTP refuses it; ask for the scope "
                             "https://outlook.office365.com/.default (app-only) or https://outlook.office.com/SMTP.Send");
  else if (!audience.empty() && !IsOutlookAudience(audience))
    shown.warnings.push_back("the token's audience " + audience +
                             " is not https://outlook.office.com or https://outlook.office365.com");
  const std::string scopes = claim("scp");
  const std::string roles = claim("roles");
  if (!scopes.empty() && !HasWord(scopes, "SMTP.Send"))
    shown.warnings.push_back("the delegated scopes (scp) hold no SMTP.Send");
  if (!roles.empty() && !HasWord(roles, "SMTP.SendAsApp"))
    shown.warnings.push_back("the application roles hold no SMTP.SendAsApp: grant that permission with admin consent");
  if (scopes.empty() && roles.empty())
    shown.warnings.push_back("the token has neither scp nor roles: no SMTP.Send or SMTP.SendAsApp");
  if (claims->contains("exp") && (*claims)["exp"].is_number()) {
    const std::int64_t left = (*claims)["exp"].get<std::int64_t>() - now;
    shown.lines.push_back("exp: " + std::to_string((*claims)["exp"].get<std::int64_t>()) +
                          (left > 0 ? " (in " + std::to_string(left / 60) + " min)" : " (expired)"));
    if (left <= 0) shown.warnings.push_back("the token has expired");
  }
  return shown;
}

}  // namespace smtpqel
