// The token endpoint's answers: the token and its lifetime, and each refusal
// worded with its code and hint, never with more than the description's first line.
#include <gtest/gtest.h>

#include "oauth/Base64Url.h"
#include "oauth/Jwt.h"
#include "oauth/OAuthError.h"
#include "oauth/TokenAnswer.h"
#include "oauth/TokenClaims.h"

namespace smtpqel {
namespace {

// The URL and scope are the same for both providers. Nothing is posted to the URL, and the scope
// matters where a hint quotes it, as the one about domain-wide delegation does.
TTokenTarget Target(TGrant grant, TOAuthProvider provider = TOAuthProvider::Microsoft) {
  TTokenTarget t;
  t.grant = grant;
  t.provider = provider;
  t.url = "https://login.microsoftonline.com/t/oauth2/v2.0/token";
  t.scope = "https://mail.google.com/";
  return t;
}

// Gives the refusal's text for the caller to search. If the answer is accepted, the failure is
// recorded and the empty text returned makes the caller's word checks fail as well.
std::string Refusal(const THttpsAnswer& answer, const TTokenTarget& target) {
  try {
    ReadTokenAnswer(answer, target);
  } catch (const EOAuthError& e) {
    return e.Message();
  }
  ADD_FAILURE() << "no refusal for " << answer.Body;
  return {};
}

// The lifetime is read both from a string, "3599", and from a number, 1200, as endpoints send
// either.
TEST(TokenAnswer, GivesTheTokenItsLifetimeAndARotatedRefreshToken) {
  const TIssuedToken issued = ReadTokenAnswer(
      {200, R"({"token_type":"Bearer","expires_in":"3599","access_token":"eyJ.x.y","refresh_token":"M.R3"})"},
      Target(TGrant::RefreshToken));
  EXPECT_EQ(issued.accessToken, "eyJ.x.y");
  EXPECT_EQ(issued.expiresIn, 3599);
  EXPECT_EQ(issued.refreshToken, "M.R3");
  const TIssuedToken google = ReadTokenAnswer({200, R"({"access_token":"ya29.a","expires_in":1200})"},
                                              Target(TGrant::RefreshToken, TOAuthProvider::Google));
  EXPECT_EQ(google.expiresIn, 1200);
  // An answer without a refresh token is accepted for this grant and leaves the field empty. The
  // code and device sign-ins refuse the same lack.
  EXPECT_EQ(google.refreshToken, "");
}

// One answer and the pieces its refusal must contain. Each piece is looked for separately, so the
// wording between them can change freely.
struct RefusalCase {
  TGrant grant;
  TOAuthProvider provider;
  long status;
  const char* body;
  std::vector<const char*> words;
};

TEST(TokenAnswer, RefusalsAreWordedWithTheirCodeAndHint) {
  // The hint depends on the AADSTS number, the OAuth error and the grant. Google's invalid_grant
  // sends a refresh token's user to sign in again, but a service account's to the clock and the
  // user name. Where the description lacks the number, as with 7000222, it is taken from
  // error_codes and added in brackets. A body that is not JSON is told by its HTTP status, and a
  // 200 without access_token is a refusal too.
  const RefusalCase cases[] = {
      {TGrant::ClientSecret, TOAuthProvider::Microsoft, 401,
       R"({"error":"invalid_client","error_description":"AADSTS7000215: Invalid client secret provided.\r\nTrace ID: 1","error_codes":[7000215]})",
       {"refused the client credentials with a secret: invalid_client: AADSTS7000215: Invalid client secret provided.",
        "Use the client secret's Value, not its ID (OAuthClientSecret)"}},
      {TGrant::ClientSecret, TOAuthProvider::Microsoft, 401,
       R"({"error":"invalid_client","error_description":"The keys are expired.","error_codes":[7000222]})",
       {"The keys are expired. (AADSTS7000222)", "The client secret has expired"}},
      {TGrant::ClientCertificate, TOAuthProvider::Microsoft, 400,
       R"({"error":"unauthorized_client","error_description":"AADSTS700016: Application not found"})",
       {"not found in the tenant (OAuthTenant)"}},
      {TGrant::ClientSecret, TOAuthProvider::Microsoft, 400,
       R"({"error":"invalid_request","error_description":"AADSTS90002: Tenant 'x' not found."})",
       {"The tenant (OAuthTenant) is not found"}},
      {TGrant::RefreshToken, TOAuthProvider::Microsoft, 400,
       R"({"error":"invalid_grant","error_description":"AADSTS70008: expired"})",
       {"(OAuthRefreshTokenFile): run smtpqel --oauth2-login again"}},
      {TGrant::RefreshToken, TOAuthProvider::Google, 400,
       R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})",
       {"refresh token: invalid_grant: Token has been expired or revoked.", "--oauth2-login again"}},
      {TGrant::ServiceAccount, TOAuthProvider::Google, 401, R"({"error":"unauthorized_client"})",
       {"Domain-wide delegation is not granted", "https://mail.google.com/"}},
      {TGrant::ServiceAccount, TOAuthProvider::Google, 400,
       R"({"error":"invalid_grant","error_description":"Invalid JWT"})", {"machine's clock", "(UserName)"}},
      {TGrant::ClientSecret, TOAuthProvider::Microsoft, 503, "<html>Service Unavailable</html>",
       {"answered HTTP 503 without an OAuth error"}},
      {TGrant::ClientSecret, TOAuthProvider::Microsoft, 200, R"({"token_type":"Bearer"})",
       {"answered without an access token"}},
  };
  for (const RefusalCase& c : cases) {
    const std::string text = Refusal({c.status, c.body}, Target(c.grant, c.provider));
    // The first row's description goes on after a line break with a trace ID. Cutting at the break
    // keeps the refusal on one line, which these two checks ask of every row.
    EXPECT_EQ(text.find("Trace ID"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    for (const char* word : c.words) EXPECT_NE(text.find(word), std::string::npos) << text << "\nlacks: " << word;
  }
}

TEST(Jwt, ClaimsOfAJwtAndNoneOfAnOpaqueToken) {
  // A header, claims and a third part, joined by dots. The third part is a fixed text and no
  // signature over the others, so reading the claims does not depend on verifying one.
  const std::string token = EncodeBase64Url(R"({"alg":"RS256"})") + "." +
                            EncodeBase64Url(R"({"aud":"https://outlook.office365.com","roles":["SMTP.SendAsApp"]})") +
                            ".c2ln";
  const auto claims = JwtClaims(token);
  ASSERT_TRUE(claims.has_value());
  EXPECT_EQ((*claims)["aud"], "https://outlook.office365.com");
  // No claims come from a token with too few dots, or from one whose middle part is outside the
  // base64url alphabet. The last has three parts and a middle within the alphabet, and still gives
  // none, so the form alone does not make a JWT.
  for (const char* opaque : {"ya29.a0AfH6SMB", "no-dots", "a.!!!.c", "a.bm90IGpzb24.c"})
    EXPECT_FALSE(JwtClaims(opaque).has_value()) << opaque;
}

// Wraps the claims between the same fixed header and third part, so that the cases below differ in
// their claims alone.
std::string Jwt(const std::string& claims) { return EncodeBase64Url(R"({"alg":"RS256"})") + "." + EncodeBase64Url(claims) + ".c2ln"; }

TEST(TokenClaims, WarnWhenTheTokenDoesNotFitSmtp) {
  // The time given is 2000, so exp 5000 is still ahead and exp 1000 is past. A trailing slash on
  // the audience is accepted. scp is matched by whole words: "SMTP.SendAsApp Mail.Read" does not
  // hold SMTP.Send, though it begins with those letters. Delegated tokens are judged by scp and
  // application tokens by roles, each with its own permission name.
  const struct {
    const char* claims;
    std::vector<const char*> warnings;
  } cases[] = {
      {R"({"aud":"https://outlook.office365.com","roles":["SMTP.SendAsApp"],"exp":5000})", {}},
      {R"({"aud":"https://outlook.office.com/","scp":"SMTP.Send offline_access","exp":5000})", {}},
      {R"({"aud":"00000002-0000-0ff1-ce00-000000000000","roles":["SMTP.SendAsApp"],"exp":5000})", {}},
      {R"({"aud":"https://graph.microsoft.com","roles":["SMTP.SendAsApp"],"exp":5000})", {"Microsoft Graph"}},
      {R"({"aud":"api://other","scp":"SMTP.Send","exp":5000})", {"audience api://other is not"}},
      {R"({"aud":"https://outlook.office.com","scp":"SMTP.SendAsApp Mail.Read","exp":5000})", {"hold no SMTP.Send"}},
      {R"({"aud":"https://outlook.office.com","roles":["Mail.Send"],"exp":5000})", {"hold no SMTP.SendAsApp"}},
      {R"({"aud":"https://outlook.office.com","exp":5000})", {"neither scp nor roles"}},
      {R"({"aud":"https://outlook.office.com","roles":["SMTP.SendAsApp"],"exp":1000})", {"has expired"}},
  };
  for (const auto& c : cases) {
    const std::optional<TTokenClaims> shown = SmtpTokenClaims(Jwt(c.claims), 2000);
    ASSERT_TRUE(shown.has_value()) << c.claims;
    // The count is exact, so an unexpected warning fails too. It is an ASSERT because the loop
    // below indexes both lists by it.
    ASSERT_EQ(shown->warnings.size(), c.warnings.size()) << c.claims;
    for (std::size_t i = 0; i < c.warnings.size(); ++i)
      EXPECT_NE(shown->warnings[i].find(c.warnings[i]), std::string::npos) << shown->warnings[i];
  }
  // The lines shown have a fixed order, and roles are joined by spaces. With the time at 2000, exp
  // 2125 is 125 seconds away, shown as 2 min. A claim the token lacks, here scp, gets no line.
  const std::optional<TTokenClaims> shown =
      SmtpTokenClaims(Jwt(R"({"aud":"a","roles":["SMTP.SendAsApp","x"],"appid":"app","tid":"t","exp":2125})"), 2000);
  EXPECT_EQ(shown->lines, (std::vector<std::string>{"aud: a", "roles: SMTP.SendAsApp x", "appid: app", "tid: t",
                                                    "exp: 2125 (in 2 min)"}));
  EXPECT_FALSE(SmtpTokenClaims("ya29.opaque", 0).has_value());
}

TEST(Base64Url, RoundTripsWithoutPaddingAndRefusesTheOtherAlphabet) {
  // The lengths 0, 2, 4 and 3 cover every remainder by three, where padding would differ. The
  // bytes fb ff give the six-bit values 62, 63 and 60, so "-_8", where ordinary base64 has "+/8=".
  for (const std::string& bytes : {std::string(""), std::string("\xfb\xff", 2), std::string("abcd"), std::string("\x3e\x3f\xfe")}) {
    const std::string text = EncodeBase64Url(bytes);
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos) << text;
    EXPECT_EQ(DecodeBase64Url(text), bytes);
  }
  // Valid in ordinary base64, but the plus and slash are not in this alphabet. The decoder must
  // refuse them, not translate or skip them.
  EXPECT_FALSE(DecodeBase64Url("ab+/").has_value());
}

}  // namespace
}  // namespace smtpqel
