#include "oauth/TokenRequest.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "oauth/Base64Url.h"
#include "oauth/CredentialFile.h"
#include "oauth/Jwt.h"
#include "oauth/OAuthError.h"
#include "platform/KeySigning.h"
#include "platform/Platform.h"
#include "platform/UserProtection.h"
#include "platform/Wipe.h"

namespace smtpqel {
namespace {

constexpr std::string_view kJwtBearer = "urn:ietf:params:oauth:grant-type:jwt-bearer";
// Microsoft takes assertions up to about ten minutes ahead; five leave room for a slow clock.
constexpr std::int64_t kAssertionSeconds = 300;
constexpr std::int64_t kServiceAccountSeconds = 3600;

bool IsTenantName(std::string_view tenant) {
  if (tenant.empty()) return false;
  for (const char c : tenant)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
      return false;
  return true;
}

TGrant ChooseGrant(const TOAuthSettings& s) {
  const int given = !s.serviceAccount.empty() + !s.refreshTokenFile.empty() + !s.certificate.empty();
  if (given > 1)
    throw EOAuthError("give only one of OAuthServiceAccount, OAuthRefreshTokenFile and OAuthCertificate");
  if (!s.serviceAccount.empty()) return TGrant::ServiceAccount;
  if (!s.refreshTokenFile.empty()) return TGrant::RefreshToken;
  if (!s.certificate.empty()) return TGrant::ClientCertificate;
  if (!s.clientSecret.empty()) return TGrant::ClientSecret;
  throw EOAuthError(
      "OAuth needs a credential: OAuthClientSecret or OAuthCertificate (client credentials), OAuthRefreshTokenFile "
      "or OAuthServiceAccount");
}

nlohmann::json ServiceAccountKey(const std::string& path) {
  std::string text = ReadCredentialFile(path, "OAuthServiceAccount");
  nlohmann::json key = nlohmann::json::parse(text, nullptr, false);
  platform::WipeString(text);
  if (!key.is_object() || !key.value("client_email", nlohmann::json()).is_string() ||
      !key.value("private_key", nlohmann::json()).is_string())
    throw EOAuthError("OAuthServiceAccount (" + path +
                      ") is not a service account's JSON key (client_email and private_key are missing)");
  return key;
}

std::string MicrosoftTokenUrl(const TOAuthSettings& s, TGrant grant) {
  std::string tenant = s.tenant;
  if (tenant.empty()) {
    if (grant == TGrant::ClientSecret || grant == TGrant::ClientCertificate)
      throw EOAuthError("OAuthTenant is required for client credentials: the tenant ID or a verified domain");
    tenant = "organizations";
  }
  if (!IsTenantName(tenant)) throw EOAuthError("OAuthTenant must be a tenant ID or a domain name");
  return std::string(kMicrosoftLogin) + tenant + "/oauth2/v2.0/token";
}

std::string RandomHex(std::size_t bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string raw(bytes, '\0');
  platform::RandomBytes(raw.data(), raw.size());
  std::string hex;
  for (const char c : raw) {
    hex += kHex[static_cast<unsigned char>(c) >> 4];
    hex += kHex[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

std::unique_ptr<TSigningKey> CertificateKey(const std::string& location) {
  try {
    if (location.rfind("store:", 0) == 0) return SigningKeyFromStore(location);
    std::string pem = ReadCredentialFile(location, "OAuthCertificate");
    std::unique_ptr<TSigningKey> key = SigningKeyFromPem(pem);
    platform::WipeString(pem);
    return key;
  } catch (const EOAuthError&) {
    throw;
  } catch (const Exception& e) {
    throw EOAuthError("OAuthCertificate (" + location + "): " + e.Message());
  }
}

std::string CertificateAssertion(const TOAuthSettings& s, const TTokenTarget& target, std::int64_t now) {
  const std::unique_ptr<TSigningKey> key = CertificateKey(s.certificate);
  const std::string der = key->CertificateDer();
  if (der.empty())
    throw EOAuthError("OAuthCertificate (" + s.certificate +
                      ") holds a key but no certificate: the assertion names the certificate by its thumbprint");
  const nlohmann::json header{{"x5t#S256", EncodeBase64Url(Sha256Digest(der))}, {"x5t", EncodeBase64Url(Sha1Digest(der))}};
  const nlohmann::json claims{{"aud", target.audience}, {"iss", s.clientId}, {"sub", s.clientId},
                              {"jti", RandomHex(16)},   {"nbf", now},        {"iat", now},
                              {"exp", now + kAssertionSeconds}};
  return SignedJwt(header, claims, *key);
}

std::string ServiceAccountAssertion(const TOAuthSettings& s, const TTokenTarget& target, std::int64_t now) {
  const nlohmann::json key = ServiceAccountKey(s.serviceAccount);
  if (s.userName.empty())
    throw EOAuthError("a service account acts for a mailbox: the user name (UserName) must name it");
  std::unique_ptr<TSigningKey> signer;
  try {
    signer = SigningKeyFromPem(key["private_key"].get<std::string>());
  } catch (const Exception& e) {
    throw EOAuthError("OAuthServiceAccount (" + s.serviceAccount + "): " + e.Message());
  }
  nlohmann::json header = nlohmann::json::object();
  if (key.contains("private_key_id") && key["private_key_id"].is_string()) header["kid"] = key["private_key_id"];
  const nlohmann::json claims{{"iss", target.client}, {"scope", target.scope}, {"aud", target.audience},
                              {"sub", s.userName},    {"iat", now},            {"exp", now + kServiceAccountSeconds}};
  return SignedJwt(header, claims, *signer);
}

}  // namespace

std::string_view GrantName(TGrant grant) {
  switch (grant) {
    case TGrant::ClientSecret: return "client credentials with a secret";
    case TGrant::ClientCertificate: return "client credentials with a certificate";
    case TGrant::RefreshToken: return "refresh token";
    case TGrant::ServiceAccount: return "service account";
    case TGrant::AuthorizationCode: return "authorization code";
  }
  return "grant";
}

TTokenTarget ResolveTokenTarget(const TOAuthSettings& s) {
  TTokenTarget target;
  target.grant = ChooseGrant(s);
  target.provider = s.provider;
  const bool appOnly = target.grant == TGrant::ClientSecret || target.grant == TGrant::ClientCertificate;
  if (target.grant == TGrant::ServiceAccount) {
    const nlohmann::json key = ServiceAccountKey(s.serviceAccount);
    target.client = key["client_email"].get<std::string>();
    const std::string tokenUri = key.value("token_uri", std::string(kGoogleTokenUrl));
    target.url = s.tokenUrl.empty() ? tokenUri : s.tokenUrl;
    target.audience = tokenUri;
    target.scope = s.scope.empty() ? std::string(kGoogleScope) : s.scope;
    return target;
  }
  if (s.clientId.empty()) throw EOAuthError("OAuthClientId is required: the application (client) ID");
  target.client = s.clientId;
  if (!s.tokenUrl.empty()) {
    target.url = s.tokenUrl;
  } else if (s.provider == TOAuthProvider::Microsoft) {
    target.url = MicrosoftTokenUrl(s, target.grant);
  } else if (s.provider == TOAuthProvider::Google) {
    if (appOnly) throw EOAuthError("Google has no client credentials grant for mail: use OAuthRefreshTokenFile or OAuthServiceAccount");
    target.url = std::string(kGoogleTokenUrl);
  }
  target.audience = target.url;
  if (!s.scope.empty()) {
    target.scope = s.scope;
  } else if (s.provider == TOAuthProvider::Microsoft) {
    target.scope = std::string(appOnly ? kMicrosoftAppScope : kMicrosoftDelegatedScope);
  } else if (s.provider == TOAuthProvider::Google) {
    target.scope = std::string(kGoogleScope);
  }
  return target;
}

std::string TokenCacheKey(const TTokenTarget& target, const TOAuthSettings& settings) {
  return target.url + '\n' + target.client + '\n' + target.scope + '\n' + settings.userName;
}

std::string ReadRefreshToken(const std::string& path) {
  // The whole file is the stored form (it may hold any byte on Windows); one
  // written by hand is the token on its first line.
  std::string stored = ReadCredentialFile(path, "OAuthRefreshTokenFile");
  std::string token = UnprotectForUser(stored);
  platform::WipeString(stored);
  const std::size_t end = token.find_first_of("\r\n");
  if (end != std::string::npos) token.resize(end);
  if (token.empty()) throw EOAuthError("OAuthRefreshTokenFile (" + path + ") holds no refresh token");
  return token;
}

void FillTokenForm(const TOAuthSettings& s, const TTokenTarget& target, std::int64_t now, TFormBody& form) {
  switch (target.grant) {
    case TGrant::ClientSecret:
      form.Add("grant_type", "client_credentials");
      form.Add("client_id", s.clientId);
      form.Add("client_secret", s.clientSecret);
      break;
    case TGrant::ClientCertificate: {
      form.Add("grant_type", "client_credentials");
      form.Add("client_id", s.clientId);
      form.Add("client_assertion_type", kJwtBearer);
      std::string assertion = CertificateAssertion(s, target, now);
      form.Add("client_assertion", assertion);
      platform::WipeString(assertion);
      break;
    }
    case TGrant::RefreshToken: {
      form.Add("grant_type", "refresh_token");
      form.Add("client_id", s.clientId);
      if (!s.clientSecret.empty()) form.Add("client_secret", s.clientSecret);
      std::string refreshToken = ReadRefreshToken(s.refreshTokenFile);
      form.Add("refresh_token", refreshToken);
      platform::WipeString(refreshToken);
      break;
    }
    case TGrant::ServiceAccount: {
      form.Add("grant_type", kJwtBearer);
      std::string assertion = ServiceAccountAssertion(s, target, now);
      form.Add("assertion", assertion);
      platform::WipeString(assertion);
      return;  // the scope travels inside the assertion
    }
    case TGrant::AuthorizationCode:
      // Only the sign-in has the code and its verifier (ExchangeCode).
      throw EOAuthError("the authorization code grant is made by the interactive sign-in alone");
  }
  if (!target.scope.empty()) form.Add("scope", target.scope);
}

}  // namespace smtpqel
