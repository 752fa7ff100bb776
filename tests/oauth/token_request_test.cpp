// Which grant, endpoint and scope the settings make, and the settings that make none.
#include <gtest/gtest.h>

#include "oauth/FormBody.h"
#include "oauth/OAuthError.h"
#include "oauth/TokenRequest.h"

namespace smtpqel {
namespace {

// Settings and the target they must resolve to. The expected client is not a field: the test
// compares it with "app", so every row has to use that client ID.
struct TargetCase {
  const char* name;
  TOAuthSettings settings;
  TGrant grant;
  const char* url;
  const char* scope;
};

// The tenant may be empty. That is valid for a refresh token and refused for client credentials,
// and both are tested below.
TOAuthSettings Microsoft(std::string tenant) {
  TOAuthSettings s;
  s.provider = TOAuthProvider::Microsoft;
  s.tenant = std::move(tenant);
  s.clientId = "app";
  return s;
}

// Sets one string member, chosen by a pointer to member, on a copy and returns it. Calls can
// therefore be nested to set several members within one expression, and the settings passed in
// stay as they were.
TOAuthSettings With(TOAuthSettings s, std::string TOAuthSettings::*field, std::string value) {
  s.*field = std::move(value);
  return s;
}

class TokenTarget : public testing::TestWithParam<TargetCase> {};

// The grant is not set anywhere in the settings: it follows from which credential is filled in, a
// secret, a certificate or a refresh token file.
TEST_P(TokenTarget, FollowsFromTheCredentialGiven) {
  const TTokenTarget target = ResolveTokenTarget(GetParam().settings);
  EXPECT_EQ(target.grant, GetParam().grant);
  EXPECT_EQ(target.url, GetParam().url);
  EXPECT_EQ(target.scope, GetParam().scope);
  EXPECT_EQ(target.client, "app");
}

TOAuthSettings Google() {
  TOAuthSettings s;
  s.provider = TOAuthProvider::Google;
  s.clientId = "app";
  return s;
}

// A Microsoft tenant becomes part of the URL's path, and "organizations" takes its place when a
// refresh token comes without one. The application grants ask for .default, the delegated one for
// SMTP.Send with offline_access. A token URL or scope that is given replaces the default entirely,
// and a provider without a default scope keeps it empty. The last argument names the tests after
// the rows, so the names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Providers, TokenTarget,
    testing::Values(
        TargetCase{"MicrosoftSecret", With(Microsoft("contoso.com"), &TOAuthSettings::clientSecret, "s"),
                   TGrant::ClientSecret, "https://login.microsoftonline.com/contoso.com/oauth2/v2.0/token",
                   "https://outlook.office365.com/.default"},
        TargetCase{"MicrosoftCertificate", With(Microsoft("t-1"), &TOAuthSettings::certificate, "app.pem"),
                   TGrant::ClientCertificate, "https://login.microsoftonline.com/t-1/oauth2/v2.0/token",
                   "https://outlook.office365.com/.default"},
        TargetCase{"MicrosoftDelegatedWithoutTenant", With(Microsoft(""), &TOAuthSettings::refreshTokenFile, "r"),
                   TGrant::RefreshToken, "https://login.microsoftonline.com/organizations/oauth2/v2.0/token",
                   "https://outlook.office.com/SMTP.Send offline_access"},
        TargetCase{"GoogleRefresh", With(Google(), &TOAuthSettings::refreshTokenFile, "r"), TGrant::RefreshToken,
                   "https://oauth2.googleapis.com/token", "https://mail.google.com/"},
        TargetCase{"OverriddenUrlAndScope",
                   With(With(With(Microsoft("t"), &TOAuthSettings::clientSecret, "s"), &TOAuthSettings::tokenUrl,
                             "https://idp.example/token"),
                        &TOAuthSettings::scope, "smtp"),
                   TGrant::ClientSecret, "https://idp.example/token", "smtp"},
        TargetCase{"OtherProviderHasNoDefaultScope",
                   With(With(With(TOAuthSettings{}, &TOAuthSettings::tokenUrl, "https://idp.example/token"),
                             &TOAuthSettings::clientSecret, "s"),
                        &TOAuthSettings::clientId, "app"),
                   TGrant::ClientSecret, "https://idp.example/token", ""}),
    [](const testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

TEST(TokenTarget, SettingsThatMakeNoGrantAreRefusedNamingTheMembers) {
  // Complete but for a credential: provider, tenant and client ID are there, yet no grant can
  // follow from them.
  TOAuthSettings withId = Microsoft("t");
  TOAuthSettings noClient = With(Microsoft("t"), &TOAuthSettings::clientSecret, "s");
  noClient.clientId.clear();
  // Two credentials together are refused, not ranked by some order of preference. The tenant is
  // placed in the URL's path, so one with a slash or question mark is refused before it can change
  // the endpoint. A secret alone suits Microsoft but makes no grant for Google.
  const std::pair<TOAuthSettings, const char*> cases[] = {
      {withId, "OAuth needs a credential: OAuthClientSecret or OAuthCertificate"},
      {noClient, "OAuthClientId is required"},
      {With(Microsoft(""), &TOAuthSettings::clientSecret, "s"), "OAuthTenant is required for client credentials"},
      {With(Microsoft("evil.com/x?"), &TOAuthSettings::clientSecret, "s"), "OAuthTenant must be a tenant ID or a domain"},
      {With(With(Microsoft("t"), &TOAuthSettings::certificate, "c"), &TOAuthSettings::refreshTokenFile, "r"),
       "give only one of OAuthServiceAccount, OAuthRefreshTokenFile and OAuthCertificate"},
      {With(Google(), &TOAuthSettings::clientSecret, "s"), "Google has no client credentials grant"},
  };
  for (const auto& [settings, words] : cases) {
    try {
      ResolveTokenTarget(settings);
      ADD_FAILURE() << "no refusal for: " << words;
    } catch (const EOAuthError& e) {
      // The words name the setting as the user writes it, such as OAuthTenant, so that the refusal
      // shows what to change.
      EXPECT_NE(e.Message().find(words), std::string::npos) << e.Message();
    }
  }
}

TEST(TokenTarget, CacheKeyTellsUrlClientScopeAndUserApart) {
  TOAuthSettings base = With(Microsoft("t"), &TOAuthSettings::clientSecret, "s");
  base.userName = "a@example.org";
  const std::string key = TokenCacheKey(ResolveTokenTarget(base), base);
  // Each copy differs from the base in a single setting, so a key that ignored that setting would
  // come out equal and fail. The tenant counts through the URL it makes.
  TOAuthSettings otherUser = base, otherClient = base, otherScope = base, otherTenant = base;
  otherUser.userName = "b@example.org";
  otherClient.clientId = "app2";
  otherScope.scope = "x";
  otherTenant.tenant = "u";
  for (const TOAuthSettings& s : {otherUser, otherClient, otherScope, otherTenant})
    EXPECT_NE(TokenCacheKey(ResolveTokenTarget(s), s), key);
  // A renewed secret must keep the key, so that a token cached under the old secret is still
  // found. The secret is thus no part of what identifies a token.
  TOAuthSettings otherSecret = base;
  otherSecret.clientSecret = "renewed";
  EXPECT_EQ(TokenCacheKey(ResolveTokenTarget(otherSecret), otherSecret), key);
}

// Letters, digits and "-", ".", "_", "~" pass unchanged. A space becomes %20 and a plus %2B, since
// a form's reader takes a bare plus for a space, and the percent sign itself becomes %25. Fields
// keep the order in which they were added.
TEST(FormBody, PercentEncodesAllButTheUnreservedBytes) {
  TFormBody form;
  form.Add("scope", "https://outlook.office.com/SMTP.Send offline_access");
  form.Add("client_secret", "a+b&c=d~e_f.g-h%");
  EXPECT_EQ(form.Text(),
            "scope=https%3A%2F%2Foutlook.office.com%2FSMTP.Send%20offline_access&client_secret=a%2Bb%26c%3Dd~e_f.g-h%25");
}

}  // namespace
}  // namespace smtpqel
