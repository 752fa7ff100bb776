/*
 * Builds the address of a browser sign-in, checks the redirect that comes back and trades its code
 * for tokens. StartCodeLogin puts the state and the verifier's hash into the address and keeps the
 * state and the verifier in TCodeLogin. That same object must then go to CodeFromRedirect, which
 * compares the state, and to ExchangeCode, which sends the verifier itself. A redirect without a
 * usable code, or an answer without a refresh token, ends in EOAuthError.
 */
#include "oauth/CodeLogin.h"

#include <map>

#include "oauth/Base64Url.h"
#include "oauth/FormBody.h"
#include "oauth/OAuthError.h"
#include "platform/KeySigning.h"
#include "platform/Platform.h"

namespace smtpqel {
namespace {

// 48 bytes give 64 base64url characters, within RFC 7636's 43 to 128.
constexpr std::size_t kVerifierBytes = 48;
constexpr std::size_t kStateBytes = 24;

// The text is longer than the byte count: 24 random bytes become 32 characters, none of which
// needs percent-encoding in a query.
std::string RandomText(std::size_t bytes) {
  std::string raw(bytes, '\0');
  platform::RandomBytes(raw.data(), raw.size());
  return EncodeBase64Url(raw);
}

// Returns -1 for anything but a hex digit, which Decoded tests before it combines two values.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A query component decoded: %XX escapes and '+' for a space.
std::string Decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      // %2F gives 2 * 16 + 15 = 47, a slash. A % that two hex digits do not follow goes to the
      // last branch and stays as it is.
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The query's fields (the first of a repeated name).
std::map<std::string, std::string> QueryFields(std::string_view target) {
  std::map<std::string, std::string> fields;
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return fields;
  std::string_view query = target.substr(mark + 1);
  // Cuts off a fragment; without a '#', find gives npos and substr keeps the whole query.
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    // The pair is split before it is decoded, so an escaped & or = stays inside its value. emplace
    // leaves an existing entry alone, which is how the first of a repeated name wins.
    if (!pair.empty())
      fields.emplace(Decoded(pair.substr(0, eq)), eq == std::string_view::npos ? "" : Decoded(pair.substr(eq + 1)));
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return fields;
}

}  // namespace

TCodeLogin StartCodeLogin(const TOAuthSettings& settings, std::string_view authUrl, unsigned short port) {
  const TTokenTarget target = DelegatedTarget(settings);
  TCodeLogin login;
  login.redirectUri = "http://127.0.0.1:" + std::to_string(port);
  login.codeVerifier = RandomText(kVerifierBytes);
  login.state = RandomText(kStateBytes);
  TFormBody query;
  query.Add("response_type", "code");
  query.Add("client_id", settings.clientId);
  query.Add("redirect_uri", login.redirectUri);
  query.Add("scope", target.scope);
  // Only the hash travels through the browser. The verifier follows in ExchangeCode, where the
  // endpoint can match the two.
  query.Add("code_challenge", EncodeBase64Url(Sha256Digest(login.codeVerifier)));
  query.Add("code_challenge_method", "S256");
  query.Add("state", login.state);
  // Google gives a refresh token only for offline access, and prompt=consent makes it give one
  // again to a user who agreed before. ExchangeCode fails without one.
  query.Add("access_type", "offline");
  query.Add("prompt", "consent");
  login.url = std::string(authUrl) + (authUrl.find('?') == std::string_view::npos ? "?" : "&") + query.Text();
  return login;
}

std::string CodeFromRedirect(const TCodeLogin& login, std::string_view target) {
  const std::map<std::string, std::string> fields = QueryFields(target);
  // A missing field reads as empty, so the checks below treat absent and empty alike.
  const auto field = [&fields](const char* name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
  };
  // The state comes first: an answer that is not for this sign-in says nothing about it.
  if (field("state").empty())
    throw EOAuthError("the browser came back without the sign-in's state, so its answer was not taken");
  if (field("state") != login.state)
    throw EOAuthError("the browser came back with another sign-in's state, so its answer was not taken");
  const std::string error = field("error");
  if (error == "access_denied") throw EOAuthError("the sign-in was declined, so no refresh token was written");
  if (!error.empty()) throw EOAuthError("the sign-in page answered " + error + ", so no refresh token was written");
  const std::string code = field("code");
  if (code.empty()) throw EOAuthError("the browser came back without a code, so no refresh token was written");
  return code;
}

TIssuedToken ExchangeCode(const TOAuthSettings& settings, const TCodeLogin& login, const std::string& code,
                          const TFormPoster& post) {
  TTokenTarget target = DelegatedTarget(settings);
  // The grant set here decides how ReadTokenAnswer words a refusal: its hint for invalid_grant
  // then speaks of the code and not of an expired refresh token.
  target.grant = TGrant::AuthorizationCode;
  TFormBody form;
  form.Add("grant_type", "authorization_code");
  form.Add("code", code);
  form.Add("code_verifier", login.codeVerifier);
  // Must be the same redirect_uri as in the sign-in address, because the endpoint compares the
  // two.
  form.Add("redirect_uri", login.redirectUri);
  form.Add("client_id", settings.clientId);
  if (!settings.clientSecret.empty()) form.Add("client_secret", settings.clientSecret);
  TIssuedToken issued = ReadTokenAnswer(post(target.url, form.Text()), target);
  if (issued.refreshToken.empty())
    throw EOAuthError("the sign-in gave no refresh token: the sign-in page was not asked for offline access");
  return issued;
}

}  // namespace smtpqel
