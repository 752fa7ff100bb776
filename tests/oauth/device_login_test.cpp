// The device code flow against a scripted endpoint: the waits it keeps
// (slow_down adds five seconds), and how each ending is told.
#include <gtest/gtest.h>

#include <deque>

#include "oauth/DeviceLogin.h"
#include "oauth/OAuthError.h"

namespace smtpqel {
namespace {

// The tenant appears in both endpoint URLs checked below, the one for the device code and the one
// for the tokens.
TOAuthSettings Settings() {
  TOAuthSettings s;
  s.provider = TOAuthProvider::Microsoft;
  s.tenant = "contoso.com";
  s.clientId = "app";
  return s;
}

// A scripted endpoint and clock. Each post takes the next answer and records what was sent, and
// each wait is recorded without sleeping. Both functions hold a pointer to this object, so it must
// outlive them.
struct Script {
  std::deque<THttpsAnswer> answers;
  std::vector<std::string> urls, bodies;
  std::vector<std::int64_t> waits;
  TFormPoster Poster() {
    return [this](const std::string& url, const std::string& body) {
      urls.push_back(url);
      bodies.push_back(body);
      // Copied before pop_front destroys it. The queue must not be empty here, so a test has to
      // script an answer for each post it causes.
      THttpsAnswer next = answers.front();
      answers.pop_front();
      return next;
    };
  }
  std::function<void(std::int64_t)> Waiter() {
    return [this](std::int64_t s) { waits.push_back(s); };
  }
};

const THttpsAnswer kPending{400, R"({"error":"authorization_pending","error_description":"AADSTS70016: pending"})"};
const THttpsAnswer kSlowDown{400, R"({"error":"slow_down"})"};

// One script serves both steps: the first answer goes to the start of the login and the other four
// to the polls, so index 0 of urls and bodies is the start and index 1 the first poll.
TEST(DeviceLogin, AsksForACodeThenPollsAtTheIntervalUntilTheTokensCome) {
  Script script;
  script.answers = {{200, R"({"device_code":"DC","user_code":"ABCD-EFGH","verification_uri":"https://microsoft.com/devicelogin","expires_in":900,"interval":2,"message":"Go"})"},
                    kPending, kSlowDown, kPending,
                    {200, R"({"access_token":"at","refresh_token":"rt","expires_in":3600})"}};
  const TOAuthSettings settings = Settings();
  EXPECT_EQ(MicrosoftDeviceCodeUrl(settings), "https://login.microsoftonline.com/contoso.com/oauth2/v2.0/devicecode");
  const TDeviceCode code = StartDeviceLogin(settings, MicrosoftDeviceCodeUrl(settings), script.Poster());
  EXPECT_EQ(code.userCode, "ABCD-EFGH");
  EXPECT_EQ(code.verificationUri, "https://microsoft.com/devicelogin");
  EXPECT_EQ(code.interval, 2);
  const TIssuedToken issued = PollDeviceLogin(settings, code, script.Poster(), script.Waiter());
  EXPECT_EQ(issued.refreshToken, "rt");
  // There is a wait before the first poll too. After 2 seconds comes pending, after 2 more
  // slow_down, which raises the interval to 7, and it stays there for the next pending and for the
  // poll that brings the tokens.
  EXPECT_EQ(script.waits, (std::vector<std::int64_t>{2, 2, 7, 7}));
  EXPECT_EQ(script.bodies[0], "client_id=app&scope=https%3A%2F%2Foutlook.office.com%2FSMTP.Send%20offline_access");
  EXPECT_EQ(script.urls[1], "https://login.microsoftonline.com/contoso.com/oauth2/v2.0/token");
  EXPECT_EQ(script.bodies[1], "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&client_id=app&device_code=DC");
}

TEST(DeviceLogin, EachEndingIsToldInWords) {
  // A short-lived code, built by hand so that the script holds only poll answers.
  const TDeviceCode code{"DC", "U", "https://x", "", 1, 3};
  // In the first row no answer says that the code expired: the poll loop must stop by itself after
  // three pendings, with no fourth answer to take. As the waiter does not sleep, the time has to
  // be counted from the waits. The last row is a success without a refresh token, which is refused
  // because the sign-in is there to obtain one.
  const struct {
    std::deque<THttpsAnswer> answers;
    const char* words;
  } cases[] = {
      {{kPending, kPending, kPending}, "the code expired before the sign-in was finished"},
      {{{400, R"({"error":"expired_token"})"}}, "the code expired before the sign-in was finished"},
      {{{400, R"({"error":"authorization_declined"})"}}, "the sign-in was declined"},
      {{{400, R"({"error":"access_denied"})"}}, "the sign-in was declined"},
      {{{400, R"({"error":"invalid_grant","error_description":"AADSTS70000: bad"})"}}, "invalid_grant: AADSTS70000"},
      {{{200, R"({"access_token":"at","expires_in":3600})"}}, "the scope needs offline_access"},
  };
  for (const auto& c : cases) {
    // A new script for each row, so that answers left over from one ending cannot reach the next.
    Script script;
    script.answers = c.answers;
    try {
      PollDeviceLogin(Settings(), code, script.Poster(), script.Waiter());
      ADD_FAILURE() << "no refusal: " << c.words;
    } catch (const EOAuthError& e) {
      EXPECT_NE(e.Message().find(c.words), std::string::npos) << e.Message();
    }
  }
}

}  // namespace
}  // namespace smtpqel
