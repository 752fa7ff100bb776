/*
 * Turns the token endpoint's HTTP answer into an access token or into an exception that tells the
 * user what to do. ReadTokenAnswer takes a 200 with a non-empty access token as success. For a
 * refusal it joins the endpoint's error and description, the number AadstsCode finds and the
 * advice TokenErrorHint picks from them and the grant.
 */
#include "oauth/TokenAnswer.h"

#include <nlohmann/json.hpp>

#include "oauth/OAuthError.h"

namespace smtpqel {
namespace {

// Microsoft's tokens live an hour; an answer without expires_in is taken as that.
constexpr std::int64_t kDefaultLifetime = 3600;

// Endpoint text goes into a log line and an error message: one line, no control bytes.
std::string FirstLine(std::string text) {
  text = text.substr(0, text.find_first_of("\r\n"));
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  // The cut counts bytes: a text of 301 is shown as its first 300 and three dots.
  return text.size() > 300 ? text.substr(0, 300) + "..." : text;
}

// Searches the description first and falls back to the first entry of error_codes. "AADSTS7000215:
// Invalid" gives "7000215"; an empty result means that neither place held a number.
std::string AadstsCode(const nlohmann::json& body) {
  const std::string description = body.value("error_description", std::string());
  const std::size_t at = description.find("AADSTS");
  if (at != std::string::npos) {
    std::size_t end = at + 6;
    while (end < description.size() && description[end] >= '0' && description[end] <= '9') ++end;
    if (end > at + 6) return description.substr(at + 6, end - at - 6);
  }
  if (body.contains("error_codes") && body["error_codes"].is_array() && !body["error_codes"].empty() &&
      body["error_codes"][0].is_number_integer())
    return std::to_string(body["error_codes"][0].get<long long>());
  return {};
}

// A lifetime sent as a string counts too: "3599" gives 3599. Text that stoll cannot read, a number
// too large for it and other JSON types give the default.
std::int64_t Lifetime(const nlohmann::json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_string()) {
    try {
      return std::stoll(value.get<std::string>());
    } catch (const std::exception&) {
    }
  }
  return kDefaultLifetime;
}

}  // namespace

std::string EndpointShown(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// The order matters. AADSTS numbers come first because they are more exact than the error names.
// invalid_grant means something else for each grant, so the service account and authorization code
// cases must return before the general one, which blames the refresh token.
std::string TokenErrorHint(const std::string& error, const std::string& aadsts, const TTokenTarget& target) {
  if (aadsts == "7000215") return "Use the client secret's Value, not its ID (OAuthClientSecret)";
  if (aadsts == "7000222") return "The client secret has expired: create a new one for the application (OAuthClientSecret)";
  if (aadsts == "700016")
    return "The application (OAuthClientId) is not found in the tenant (OAuthTenant): check both, and that the "
           "application was consented in that tenant";
  if (aadsts == "90002") return "The tenant (OAuthTenant) is not found: give the tenant ID or a verified domain";
  if (target.grant == TGrant::ServiceAccount) {
    if (error == "unauthorized_client")
      return "Domain-wide delegation is not granted to this service account for the scope " + target.scope +
             ": add its client ID with that scope in the Google Workspace admin console";
    if (error == "invalid_grant")
      return "Check this machine's clock and that the mailbox (UserName) belongs to the Workspace domain";
  }
  if (target.grant == TGrant::AuthorizationCode && error == "invalid_grant")
    return "The code was not taken (used already, expired, or not for this sign-in): run smtpqel --oauth2-login again";
  if (error == "invalid_grant" || aadsts == "70008")
    return "The refresh token expired or was revoked (OAuthRefreshTokenFile): run smtpqel --oauth2-login again";
  if (error == "unauthorized_client" && target.provider == TOAuthProvider::Google)
    return "The client is not allowed this grant for the scope " + target.scope;
  return {};
}

TIssuedToken ReadTokenAnswer(const THttpsAnswer& answer, const TTokenTarget& target) {
  const nlohmann::json body = nlohmann::json::parse(answer.Body, nullptr, false);
  const std::string from = "the token endpoint " + EndpointShown(target.url);
  // The type is tested before get, which would throw a JSON exception on a number or null. An
  // empty token counts as none.
  if (answer.Status == 200 && body.is_object() && body.contains("access_token") && body["access_token"].is_string() &&
      !body["access_token"].get<std::string>().empty()) {
    TIssuedToken issued;
    issued.accessToken = body["access_token"].get<std::string>();
    issued.expiresIn = body.contains("expires_in") ? Lifetime(body["expires_in"]) : kDefaultLifetime;
    // A missing refresh token is no error here; PollDeviceLogin and ExchangeCode, which cannot do
    // without one, test for it themselves.
    if (body.contains("refresh_token") && body["refresh_token"].is_string())
      issued.refreshToken = body["refresh_token"].get<std::string>();
    return issued;
  }
  // Such a body may be anything, a proxy's HTML page for instance, so the message gives the status
  // and leaves the body out.
  if (!body.is_object() || !body.contains("error") || !body["error"].is_string()) {
    if (answer.Status == 200) throw EOAuthError(from + " answered without an access token");
    throw EOAuthError(from + " answered HTTP " + std::to_string(answer.Status) + " without an OAuth error");
  }
  const std::string error = FirstLine(body["error"].get<std::string>());
  const std::string description = FirstLine(body.value("error_description", std::string()));
  const std::string aadsts = AadstsCode(body);
  std::string text = from + " refused the " + std::string(GrantName(target.grant)) + ": " + error;
  if (!description.empty()) text += ": " + description;
  // Added only when the shown description lacks it, as when the number came from error_codes or
  // stood behind FirstLine's cut.
  if (!aadsts.empty() && description.find("AADSTS" + aadsts) == std::string::npos) text += " (AADSTS" + aadsts + ")";
  // A text that ends in a full stop gets just a space before the hint, so that no second stop
  // appears.
  if (const std::string hint = TokenErrorHint(error, aadsts, target); !hint.empty())
    text += (text.back() == '.' ? " " : ". ") + hint;
  throw EOAuthError(text);
}

}  // namespace smtpqel
