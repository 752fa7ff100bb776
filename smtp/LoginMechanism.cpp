/*
 * Picks one login mechanism from the server's offer and the credentials at hand, and feeds it the
 * server's prompts. Choosing comes first and throws before any AUTH line exists. After that each
 * prompt passes through Answer, which decodes and counts it before the mechanism's own
 * AnswerChallenge sees it.
 */
#include "smtp/LoginMechanism.h"

#include "mailbase/MailErrors.h"
#include "smtp/LoginMechanisms.h"
#include "smtp/LoginPrompt.h"

namespace smtpqel {
namespace {

std::string Joined(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

// PLAIN separates its parts with zero bytes and XOAUTH2 with ^A: one inside
// a part would move the split on the server's side.
void RequireNoSeparator(std::string_view what, std::string_view text, std::string_view separators) {
  if (text.find_first_of(separators) != std::string_view::npos)
    throw ELoginError("the " + std::string(what) + " holds a control character that a login cannot carry");
}

}  // namespace

TLoginLine TLoginMechanism::Answer(std::string_view promptText) {
  // Decoding comes before the count, so a malformed prompt throws without using up one of the
  // allowed answers.
  const std::string challenge = DecodeLoginPrompt(promptText);
  if (asked_ >= kMaxLoginPrompts) throw ELoginError("the server kept asking for more after the login was answered");
  // The mechanism gets the count before this prompt: 0, then 1; a third prompt throws above.
  // TAuthLogin relies on 0 meaning the user name when the wording tells it nothing.
  return AnswerChallenge(challenge, asked_++);
}

std::unique_ptr<TLoginMechanism> ChooseLoginMechanism(const TExtensions& offered, const TLoginCredentials& credentials) {
  const std::vector<std::string> mechanisms = offered.LoginMechanisms();
  if (mechanisms.empty()) throw ELoginError("the server does not offer a login (AUTH)");
  // A token takes precedence: without XOAUTH2 on offer this throws, even if a password is also
  // set.
  if (!credentials.accessToken.Empty()) {
    if (!offered.OffersLogin("XOAUTH2"))
      throw ELoginError("the server does not offer XOAUTH2 (it offers: " + Joined(mechanisms) + ")");
    // The explicit length 2 keeps the leading zero byte, where a plain literal would end at once.
    RequireNoSeparator("user name", credentials.userName, std::string_view("\0\x01", 2));
    RequireNoSeparator("access token", credentials.accessToken.Reveal(), std::string_view("\0\x01", 2));
    return std::make_unique<TAuthXOAuth2>(credentials);
  }
  if (credentials.password.Empty()) throw ELoginError("a login needs a password or an access token");
  // Checked before the choice, so a zero byte is refused for LOGIN too.
  RequireNoSeparator("user name", credentials.userName, std::string_view("\0", 1));
  RequireNoSeparator("password", credentials.password.Reveal(), std::string_view("\0", 1));
  if (offered.OffersLogin("PLAIN")) return std::make_unique<TAuthPlain>(credentials);
  if (offered.OffersLogin("LOGIN")) return std::make_unique<TAuthLogin>(credentials);
  throw ELoginError("the server offers no login method we support (it offers: " + Joined(mechanisms) + ")");
}

}  // namespace smtpqel
