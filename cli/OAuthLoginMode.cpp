// --oauth2-login. Microsoft's device code flow: the page and the code are
// printed for the user to sign in on any device; the token endpoint is polled
// until the sign-in is done. Google's authorization code with PKCE: the page
// is printed for a browser on this machine, which comes back to a loopback
// listener with the code. Either way the refresh token goes into its file at
// once (a temporary file of mode 0600, renamed), and the program says where.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <thread>

#include "cli/ExitStatus.h"
#include "cli/FailureReport.h"
#include "cli/Modes.h"
#include "cli/Secrets.h"
#include "cli/SessionSettings.h"
#include "cli/TerminalText.h"
#include "oauth/CodeLogin.h"
#include "oauth/DeviceLogin.h"
#include "oauth/OAuthError.h"
#include "platform/HttpsPost.h"
#include "platform/LoopbackListener.h"
#include "platform/PrivateOutput.h"
#include "platform/UserProtection.h"

namespace smtpqel::cli {
namespace {

TIssuedToken DeviceLogin(const SendRequest& request, const TOAuthSettings& settings, const TFormPoster& post) {
  const std::string deviceUrl =
      request.oauth.deviceUrl.empty() ? MicrosoftDeviceCodeUrl(settings) : request.oauth.deviceUrl;
  const TDeviceCode code = StartDeviceLogin(settings, deviceUrl, post);
  const std::string said = code.message.empty()
                               ? "To sign in, open " + code.verificationUri + " and enter the code " + code.userCode
                               : code.message;
  std::printf("%s\n", TerminalSafe(said).c_str());
  std::fflush(stdout);
  return PollDeviceLogin(settings, code, post, [](std::int64_t seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
  });
}

// How long the browser may take to come back: time to sign in and consent.
constexpr unsigned kBrowserWaitMs = 5 * 60 * 1000;

constexpr std::string_view kSignedInPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>smtpqel</title></head><body>"
    "<p>smtpqel: the sign-in is done. You can close this window.</p></body></html>";
constexpr std::string_view kNotSignedInPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>smtpqel</title></head><body>"
    "<p>smtpqel: the sign-in did not succeed; see the terminal. You can close this window.</p></body></html>";

TIssuedToken GoogleLogin(const SendRequest& request, const TOAuthSettings& settings, const TFormPoster& post) {
  TLoopbackListener listener;
  const std::string authUrl = request.oauth.authUrl.empty() ? std::string(kGoogleAuthUrl) : request.oauth.authUrl;
  const TCodeLogin login = StartCodeLogin(settings, authUrl, listener.Port());
  std::printf("To sign in, open this page in a browser on this computer:\n%s\n", TerminalSafe(login.url).c_str());
  std::fflush(stdout);
  const std::optional<std::string> target = listener.AwaitRequest(kBrowserWaitMs);
  if (!target)
    throw EOAuthError("the browser did not come back to " + login.redirectUri +
                      " within 5 minutes: run smtpqel --oauth2-login again");
  // The browser waits for the exchange, so that its page tells how it ended.
  TIssuedToken issued;
  try {
    std::string code = CodeFromRedirect(login, *target);
    issued = ExchangeCode(settings, login, code, post);
    TSecret::WipeText(code);
  } catch (const Exception&) {
    listener.Answer(kNotSignedInPage);
    throw;
  }
  listener.Answer(kSignedInPage);
  return issued;
}

}  // namespace

int RunOAuthLogin(const SendRequest& request) {
  try {
    const TSecret clientSecret = SecretFrom(request.oauth.clientSecret, "OAuth client secret");
    const TOAuthSettings settings = OAuthSettingsOf(request, clientSecret);
    const TFormPoster post = [&settings](const std::string& url, const std::string& body) {
      try {
        return PostForm(url, body, settings.trust, settings.timeoutMs);
      } catch (const EHttpsError& e) {
        throw EOAuthError("no answer from " + EndpointShown(url) + ": " + e.Message());
      }
    };
    TIssuedToken issued = request.oauth.provider == "google" ? GoogleLogin(request, settings, post)
                                                             : DeviceLogin(request, settings, post);
    std::string stored = ProtectForUser(issued.refreshToken);
    TSecret::WipeText(issued.refreshToken);
    TSecret::WipeText(issued.accessToken);
    std::string why;
    const bool written = ReplacePrivateFile(request.oauth.refreshTokenFile, stored, why);
    TSecret::WipeText(stored);
    if (!written)
      return Refuse(ExitStatus::LocalFileError,
                    "the refresh token cannot be written to " + request.oauth.refreshTokenFile + ": " + why);
    std::printf("smtpqel: signed in; the refresh token is in %s\n", TerminalSafe(request.oauth.refreshTokenFile).c_str());
    return ToInt(ExitStatus::Success);
  } catch (const SecretProblem& problem) {
    return Refuse(ExitStatus::LocalFileError, problem.what());
  } catch (const Exception& problem) {
    return Refuse(ExitStatus::Rejected, WithOptionNames(problem.Message()));
  }
}

}  // namespace smtpqel::cli
