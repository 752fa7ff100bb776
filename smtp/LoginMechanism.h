// A login (RFC 4954) as one small object per mechanism, each with the same
// two calls: the AUTH command that starts it, and the answer to each 334
// prompt. Every line comes with the text the session log shows for it, so
// the dialogue never has to know which parts are secret: the wire text sits
// in a TSecret and only the log text is plain. Pure: no socket.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "smtp/Extensions.h"
#include "smtp/Secret.h"

namespace smtpqel {

// One line for the server (without its CR LF), what the log shows for it,
// and the Base64 text it carries (empty when none), which the session then
// masks in every reply.
struct TLoginLine {
  TSecret wire;
  std::string logText;
  TSecret sentBase64;
};

// Who logs in: a user name with a password, or with an OAuth 2.0 access token.
struct TLoginCredentials {
  std::string userName;
  TSecret password;
  TSecret accessToken;
};

// What a log shows in place of the credentials on an AUTH line.
constexpr std::string_view kCredentialsHidden = "<credentials hidden>";

// The most 334 prompts one login answers; a server that asks for more is
// refused rather than answered forever.
constexpr int kMaxLoginPrompts = 2;

class TLoginMechanism {
 public:
  virtual ~TLoginMechanism() = default;
  // The mechanism's name as AUTH lists it ("PLAIN").
  virtual std::string_view Name() const noexcept = 0;
  // The AUTH command that starts the login.
  virtual TLoginLine Start() const = 0;
  // The answer to a 334 prompt, given the prompt's text after "334 ". Throws
  // EMailError when the prompt is not Base64 or the server keeps asking.
  TLoginLine Answer(std::string_view promptText);
  // What the server said about a failed login beyond its final reply (the
  // status of an XOAUTH2 error); empty when it said nothing more.
  virtual std::string FailureDetail() const { return {}; }
  // Whether the server reported the credentials themselves refused before
  // its final reply (XOAUTH2's error challenge): a fresh token may pass.
  virtual bool CredentialsRefused() const { return false; }

 protected:
  // The answer to a prompt's decoded challenge; `asked` counts the prompts
  // before this one.
  virtual TLoginLine AnswerChallenge(std::string_view challenge, int asked) = 0;

 private:
  int asked_ = 0;
};

// The mechanism for these credentials among those the server offers: with an
// access token XOAUTH2, else with a password PLAIN, else LOGIN. Throws
// EMailError when the server offers no login, or none that fits, naming what
// it offers; or when the credentials hold a byte the mechanism cannot carry.
std::unique_ptr<TLoginMechanism> ChooseLoginMechanism(const TExtensions& offered, const TLoginCredentials& credentials);

}  // namespace smtpqel
