// --oauth2-login: Microsoft's device code flow. The page and the code are
// printed for the user to sign in on any device; the token endpoint is polled
// until the sign-in is done; the refresh token goes into its file at once
// (a temporary file of mode 0600, renamed), and the program says where.
#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/ExitStatus.h"
#include "cli/FailureReport.h"
#include "cli/Modes.h"
#include "cli/Secrets.h"
#include "cli/SessionSettings.h"
#include "cli/TerminalText.h"
#include "oauth/DeviceLogin.h"
#include "oauth/OAuthError.h"
#include "platform/HttpsPost.h"
#include "platform/PrivateOutput.h"
#include "platform/UserProtection.h"

namespace smtpqel::cli {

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
    const std::string deviceUrl =
        request.oauth.deviceUrl.empty() ? MicrosoftDeviceCodeUrl(settings) : request.oauth.deviceUrl;
    const TDeviceCode code = StartDeviceLogin(settings, deviceUrl, post);
    const std::string said = code.message.empty()
                                 ? "To sign in, open " + code.verificationUri + " and enter the code " + code.userCode
                                 : code.message;
    std::printf("%s\n", TerminalSafe(said).c_str());
    std::fflush(stdout);
    TIssuedToken issued = PollDeviceLogin(settings, code, post, [](std::int64_t seconds) {
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
    });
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
