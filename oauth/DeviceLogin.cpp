/*
 * Runs a sign-in that the user approves on another page while this code polls for the tokens.
 * StartDeviceLogin fetches the device code with its interval and lifetime; PollDeviceLogin takes
 * that TDeviceCode and repeats the token request until the answer is something other than a
 * request to wait. Both resolve the settings through DelegatedTarget, as the browser sign-in does,
 * and send through the caller's post function.
 */
#include "oauth/DeviceLogin.h"

#include <nlohmann/json.hpp>

#include "oauth/FormBody.h"
#include "oauth/OAuthError.h"
#include "oauth/TokenRequest.h"

namespace smtpqel {
namespace {

constexpr std::string_view kDeviceCodeGrant = "urn:ietf:params:oauth:grant-type:device_code";
// RFC 8628, 3.5: slow_down adds five seconds to every later wait.
constexpr std::int64_t kSlowDownSeconds = 5;

// A field that is missing or not an integer, such as a quoted "5", gives otherwise instead of an
// exception.
std::int64_t Seconds(const nlohmann::json& body, const char* name, std::int64_t otherwise) {
  if (!body.contains(name)) return otherwise;
  if (body[name].is_number_integer()) return body[name].get<std::int64_t>();
  return otherwise;
}

}  // namespace

// Takes the settings by value, so the caller's own keep their certificate and service account.
// ResolveTokenTarget then sees a refresh token file named in any case, if only as "-".
TTokenTarget DelegatedTarget(TOAuthSettings settings) {
  settings.certificate.clear();
  settings.serviceAccount.clear();
  if (settings.refreshTokenFile.empty()) settings.refreshTokenFile = "-";
  return ResolveTokenTarget(settings);
}

std::string MicrosoftDeviceCodeUrl(const TOAuthSettings& settings) {
  const TTokenTarget target = DelegatedTarget([&] {
    TOAuthSettings s = settings;
    s.tokenUrl.clear();  // the device endpoint sits beside Microsoft's own token endpoint
    return s;
  }());
  // A target url that ends in /oauth2/v2.0/token becomes one that ends in /oauth2/v2.0/devicecode.
  return target.url.substr(0, target.url.rfind("/token")) + "/devicecode";
}

TDeviceCode StartDeviceLogin(const TOAuthSettings& settings, const std::string& deviceUrl, const TFormPoster& post) {
  const TTokenTarget target = DelegatedTarget(settings);
  TFormBody form;
  form.Add("client_id", settings.clientId);
  form.Add("scope", target.scope);
  const THttpsAnswer answer = post(deviceUrl, form.Text());
  // The false keeps parse from throwing: text that is not JSON comes back as a discarded value,
  // which is_object() rejects.
  const nlohmann::json body = nlohmann::json::parse(answer.Body, nullptr, false);
  if (answer.Status != 200 || !body.is_object() || !body.value("device_code", nlohmann::json()).is_string()) {
    TTokenTarget device = target;
    device.url = deviceUrl;
    // ReadTokenAnswer could accept a 200 as tokens, so a 200 is handed over as 502, for which it
    // raises whatever the body holds.
    ReadTokenAnswer(answer.Status == 200 ? THttpsAnswer{502, answer.Body} : answer, device);  // raises its words
    throw EOAuthError("the device code endpoint " + EndpointShown(deviceUrl) + " answered without a code");
  }
  TDeviceCode code;
  code.deviceCode = body["device_code"].get<std::string>();
  code.userCode = body.value("user_code", std::string());
  // Google's endpoint calls this field verification_url.
  code.verificationUri = body.value("verification_uri", body.value("verification_url", std::string()));
  code.message = body.value("message", std::string());
  // At least one second, so that an interval of 0 or less cannot make PollDeviceLogin ask without
  // a pause.
  code.interval = std::max<std::int64_t>(1, Seconds(body, "interval", 5));
  code.expiresIn = Seconds(body, "expires_in", 900);
  return code;
}

TIssuedToken PollDeviceLogin(const TOAuthSettings& settings, const TDeviceCode& code, const TFormPoster& post,
                             const std::function<void(std::int64_t seconds)>& wait) {
  const TTokenTarget target = DelegatedTarget(settings);
  std::int64_t interval = code.interval;
  for (std::int64_t waited = 0;; waited += interval) {
    wait(interval);
    TFormBody form;
    form.Add("grant_type", kDeviceCodeGrant);
    form.Add("client_id", settings.clientId);
    if (!settings.clientSecret.empty()) form.Add("client_secret", settings.clientSecret);
    form.Add("device_code", code.deviceCode);
    const THttpsAnswer answer = post(target.url, form.Text());
    const nlohmann::json body = nlohmann::json::parse(answer.Body, nullptr, false);
    const std::string error = body.is_object() ? body.value("error", std::string()) : std::string();
    // With interval 5 and expiresIn 900 a pending answer is retried while waited is below 895; at
    // 895 it falls through to the expiry error.
    if (error == "authorization_pending" && waited + interval < code.expiresIn) continue;
    if (error == "slow_down" && waited + interval < code.expiresIn) {
      interval += kSlowDownSeconds;
      continue;
    }
    if (error == "authorization_pending" || error == "expired_token")
      throw EOAuthError("the code expired before the sign-in was finished: run smtpqel --oauth2-login again");
    if (error == "authorization_declined" || error == "access_denied")
      throw EOAuthError("the sign-in was declined, so no refresh token was written");
    // What is left is either the tokens, which ReadTokenAnswer returns, or a refusal without a
    // case of its own, which it raises.
    TIssuedToken issued = ReadTokenAnswer(answer, target);
    if (issued.refreshToken.empty())
      throw EOAuthError("the sign-in gave no refresh token: the scope needs offline_access (OAuthScope)");
    return issued;
  }
}

}  // namespace smtpqel
