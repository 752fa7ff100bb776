// Google's authorization code sign-in with PKCE, apart from the browser and
// the listener: the page's parameters, the redirect's answers that are taken
// and refused, and the exchange's form.
#include <gtest/gtest.h>

#include <map>

#include "oauth/Base64Url.h"
#include "oauth/CodeLogin.h"
#include "oauth/OAuthError.h"
#include "platform/KeySigning.h"

namespace smtpqel {
namespace {

// Only the provider and client ID are set, so the scope and endpoint that the tests expect come
// from the provider's defaults. A test that needs another scope or a client secret sets it on its
// own copy.
TOAuthSettings Google() {
  TOAuthSettings s;
  s.provider = TOAuthProvider::Google;
  s.clientId = "1234-apps.googleusercontent.com";
  return s;
}

// Takes one hex digit of either case. Setting bit 0x20 turns 'F' (0x46) into 'f' (0x66), which
// gives 15, and '7' gives 7. Other characters are not checked for and give a meaningless number.
int Hex(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The query of url split and decoded by hand, independent of the code under test.
std::map<std::string, std::string> Query(const std::string& url) {
  std::map<std::string, std::string> fields;
  // The added "&" closes the last pair. The loop takes a pair only when it finds the "&" after it,
  // so without this the last parameter would be lost.
  std::string query = url.substr(url.find('?') + 1) + "&";
  for (std::size_t start = 0, amp; (amp = query.find('&', start)) != std::string::npos; start = amp + 1) {
    const std::string pair = query.substr(start, amp - start);
    const std::size_t eq = pair.find('=');
    std::string value;
    for (std::size_t i = eq + 1; i < pair.size(); ++i)
      if (pair[i] == '%') {
        // "%3A" gives 3 * 16 + 10 = 58, the colon. The two digits are then skipped here and the
        // percent sign by the loop's own step.
        value += static_cast<char>(Hex(pair[i + 1]) * 16 + Hex(pair[i + 2]));
        i += 2;
      } else {
        // A plus sign stays a plus sign here, so a space in a scope compares equal only if the URL
        // carries it as %20.
        value += pair[i];
      }
    // emplace leaves an existing key alone and returns false, so a parameter sent twice is
    // reported instead of vanishing in the map.
    EXPECT_TRUE(fields.emplace(pair.substr(0, eq), value).second) << "twice: " << pair;
  }
  return fields;
}

// A SHA-256 digest has 32 bytes, which make 43 base64url characters once the padding is cut. The
// fixed answers matter because the next test computes its expected challenge with these same two
// functions and could not notice an error in them.
TEST(CodeLogin, S256IsTheBase64UrlSha256OfTheVerifier) {
  // Known answers from Python's hashlib and base64.urlsafe_b64encode (padding cut).
  EXPECT_EQ(EncodeBase64Url(Sha256Digest("dBjftJeZ4CVP-mJ0kS3ZvSPV7O9-Z3qkO3QgNquOcxE")),
            "50GTeW-LFE7KuPgdhgGLYl4ytIh6Y8DRSSBXKtQ8oTk");
  EXPECT_EQ(EncodeBase64Url(Sha256Digest("")), "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
}

TEST(CodeLogin, ThePageAsksForACodeWithAChallengeAndAFreshState) {
  const TCodeLogin login = StartCodeLogin(Google(), kGoogleAuthUrl, 51234);
  // rfind from position 0 can match only at the start, so this is a prefix test. It is an ASSERT
  // because the checks below take the URL apart.
  ASSERT_EQ(login.url.rfind("https://accounts.google.com/o/oauth2/v2/auth?", 0), 0u) << login.url;
  const auto q = Query(login.url);
  // The whole map is compared, so an extra parameter fails as surely as a missing one. The
  // challenge is recomputed from the verifier that the login returned, which ties the two
  // together.
  EXPECT_EQ(q, (std::map<std::string, std::string>{
                   {"response_type", "code"},
                   {"client_id", "1234-apps.googleusercontent.com"},
                   {"redirect_uri", "http://127.0.0.1:51234"},
                   {"scope", "https://mail.google.com/"},
                   {"code_challenge", EncodeBase64Url(Sha256Digest(login.codeVerifier))},
                   {"code_challenge_method", "S256"},
                   {"state", login.state},
                   {"access_type", "offline"},
                   {"prompt", "consent"}}));
  EXPECT_EQ(login.redirectUri, "http://127.0.0.1:51234");
  // RFC 7636, 4.1: 43 to 128 unreserved characters; base64url has no others.
  EXPECT_GE(login.codeVerifier.size(), 43u);
  EXPECT_LE(login.codeVerifier.size(), 128u);
  EXPECT_EQ(login.codeVerifier.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
  // The verifier must stay out of the page's URL. PKCE rests on the browser seeing only the hash,
  // with the verifier itself sent later in the exchange.
  EXPECT_EQ(login.url.find(login.codeVerifier), std::string::npos);
  // 22 base64url characters are what 16 bytes take without padding: 128 bits at 6 bits a
  // character, rounded up.
  EXPECT_GE(login.state.size(), 22u);
  // The same arguments again must give new values, so neither may be derived from the settings or
  // the port.
  const TCodeLogin again = StartCodeLogin(Google(), kGoogleAuthUrl, 51234);
  EXPECT_NE(again.codeVerifier, login.codeVerifier);
  EXPECT_NE(again.state, login.state);
}

TEST(CodeLogin, AnotherPageKeepsItsOwnQueryAndAnotherScopeIsAskedFor) {
  TOAuthSettings settings = Google();
  settings.scope = "https://mail.google.com/ openid";
  // This page address already has a query, so the parameters must be joined with "&" and not with
  // a second "?".
  const TCodeLogin login = StartCodeLogin(settings, "https://idp.example/auth?tenant=x", 80);
  ASSERT_EQ(login.url.rfind("https://idp.example/auth?tenant=x&response_type=code&", 0), 0u) << login.url;
  EXPECT_EQ(Query(login.url)["scope"], "https://mail.google.com/ openid");
}

// Only the state is filled in, as the redirect is judged by that alone. The state is checked
// before the rest: an error or a code that comes with another state is refused for its state,
// whatever else the target says.
TEST(CodeLogin, TheRedirectGivesItsCodeOnlyWithThisSignInsState) {
  TCodeLogin login;
  login.state = "st-ate_1";
  // The targets are decoded before they are compared: %2F becomes a slash, a plus becomes a space,
  // st%2Date_1 equals st-ate_1, and what follows "#" is dropped. A state one character short is
  // another sign-in's, while an empty one counts as missing, as does a target with no query.
  const struct {
    std::string target;
    std::string code;   // the code taken, or
    std::string words;  // the refusal
  } cases[] = {
      {"/?state=st-ate_1&code=4%2F0AbCd&scope=https%3A%2F%2Fmail.google.com%2F", "4/0AbCd", ""},
      {"/?code=4%2F0AbCd&state=st-ate_1", "4/0AbCd", ""},
      {"/?code=a+b&state=st%2Date_1#frag", "a b", ""},
      {"/?code=4%2F0AbCd&state=other", "", "another sign-in's state"},
      {"/?code=4%2F0AbCd&state=st-ate_", "", "another sign-in's state"},
      {"/?code=4%2F0AbCd", "", "without the sign-in's state"},
      {"/?code=4%2F0AbCd&state=", "", "without the sign-in's state"},
      {"/favicon.ico", "", "without the sign-in's state"},
      {"/?error=access_denied&state=other", "", "another sign-in's state"},
      {"/?error=access_denied&state=st-ate_1", "", "the sign-in was declined"},
      {"/?error=invalid_scope&state=st-ate_1", "", "the sign-in page answered invalid_scope"},
      {"/?state=st-ate_1", "", "without a code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // A row with a code expects success. An exception here is not caught, and so fails the test.
    if (!c.code.empty()) {
      EXPECT_EQ(CodeFromRedirect(login, c.target), c.code);
      continue;
    }
    try {
      CodeFromRedirect(login, c.target);
      ADD_FAILURE() << "taken";
    } catch (const EOAuthError& e) {
      EXPECT_NE(e.Message().find(c.words), std::string::npos) << e.Message();
      // The refusal may be shown or logged, so it must not repeat the authorization code it turned
      // down.
      EXPECT_EQ(e.Message().find("4/0AbCd"), std::string::npos) << e.Message();
    }
  }
}

TEST(CodeLogin, TheCodeIsExchangedWithItsVerifierAndTheSameRedirect) {
  TCodeLogin login;
  login.redirectUri = "http://127.0.0.1:51234";
  login.codeVerifier = "verifier-0123456789-0123456789-0123456789-abc";
  // An empty secret must leave client_secret out of the form altogether, not send it empty. The
  // refused rows leave body empty because it is compared only after a successful exchange. An
  // answer of 200 without a refresh token is still a refusal.
  const struct {
    std::string secret;
    THttpsAnswer answer;
    std::string body;   // the form posted
    std::string words;  // the refusal, or "" for the tokens
  } cases[] = {
      {"GOCSPX-s", {200, R"({"access_token":"ya29.a","refresh_token":"1//r","expires_in":3599})"},
       "grant_type=authorization_code&code=4%2F0Ab&code_verifier=verifier-0123456789-0123456789-0123456789-abc"
       "&redirect_uri=http%3A%2F%2F127.0.0.1%3A51234&client_id=1234-apps.googleusercontent.com&client_secret=GOCSPX-s",
       ""},
      {"", {200, R"({"access_token":"ya29.a","refresh_token":"1//r","expires_in":3599})"},
       "grant_type=authorization_code&code=4%2F0Ab&code_verifier=verifier-0123456789-0123456789-0123456789-abc"
       "&redirect_uri=http%3A%2F%2F127.0.0.1%3A51234&client_id=1234-apps.googleusercontent.com",
       ""},
      {"GOCSPX-s", {200, R"({"access_token":"ya29.a","expires_in":3599})"}, "", "gave no refresh token"},
      {"GOCSPX-s", {400, R"({"error":"invalid_grant","error_description":"Bad Request"})"}, "",
       "refused the authorization code: invalid_grant: Bad Request. The code was not taken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.Body);
    TOAuthSettings settings = Google();
    settings.clientSecret = c.secret;
    std::string url, body;
    // Stands in for the network: it keeps what was posted in the two locals, which it holds by
    // reference, and returns the row's answer.
    const TFormPoster post = [&](const std::string& u, const std::string& b) {
      url = u;
      body = b;
      return c.answer;
    };
    try {
      const TIssuedToken issued = ExchangeCode(settings, login, "4/0Ab", post);
      // Arriving here means that tokens were issued, which is right only for rows without refusal
      // words. The catch below checks the opposite.
      EXPECT_TRUE(c.words.empty()) << "taken";
      EXPECT_EQ(issued.refreshToken, "1//r");
      EXPECT_EQ(body, c.body);
    } catch (const EOAuthError& e) {
      EXPECT_FALSE(c.words.empty()) << e.Message();
      EXPECT_NE(e.Message().find(c.words), std::string::npos) << e.Message();
    }
    // Checked after both outcomes. url is set only by the poster, so this also proves that the
    // refused rows did post and were refused for the answer they got.
    EXPECT_EQ(url, "https://oauth2.googleapis.com/token");
  }
}

}  // namespace
}  // namespace smtpqel
