/*
 * Hands the OAuth client's token to the session wrapped as a TSecret, and turns the engine's two
 * error types into ELoginError.
 */
#include "smtp/OAuthTokenSource.h"

#include "mailbase/MailErrors.h"
#include "oauth/OAuthError.h"

namespace smtpqel {

TOAuthTokenSource::TOAuthTokenSource(TOAuthSettings settings, std::string cacheFolder)
    : client_(std::move(settings), std::move(cacheFolder)) {}

TSecret TOAuthTokenSource::Token(const std::function<void(const std::string&)>& note) {
  try {
    std::string token = client_.AccessToken(note);
    TSecret secret(token);
    // Wiped only after the secret is built from it; in the other order the secret would wrap
    // blanked text.
    TSecret::WipeText(token);
    return secret;
  } catch (const EOAuthError& e) {
    throw ELoginError(e.Message());
  } catch (const EHttpsError& e) {
    throw ELoginError("no token from the token endpoint: " + e.Message());
  }
}

void TOAuthTokenSource::Refused() {
  try {
    client_.DropToken();
  } catch (const EOAuthError&) {
    // The settings made a token before; nothing cached can be left to drop.
  }
}

}  // namespace smtpqel
