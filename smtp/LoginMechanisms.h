// The login mechanisms we speak. PLAIN (RFC 4616) and XOAUTH2 put their
// credentials on the AUTH line; LOGIN (draft-murchison-sasl-login) answers
// two prompts. Chosen by ChooseLoginMechanism; built on their own in tests.
#pragma once

#include <string>

#include "smtp/LoginMechanism.h"

namespace smtpqel {

// PLAIN: "\0user\0password" as an initial response, or as the answer to the
// empty prompt of a server that wants it there.
class TAuthPlain final : public TLoginMechanism {
 public:
  // Keeps a copy of the user name and password.
  explicit TAuthPlain(const TLoginCredentials& credentials);
  std::string_view Name() const noexcept override { return "PLAIN"; }
  TLoginLine Start() const override;

 private:
  TLoginLine AnswerChallenge(std::string_view challenge, int asked) override;
  TSecret response_;  // the Base64 form of the whole response
};

// LOGIN: the user name and then the password, each to its prompt.
class TAuthLogin final : public TLoginMechanism {
 public:
  // Keeps a copy of the user name and password.
  explicit TAuthLogin(const TLoginCredentials& credentials);
  std::string_view Name() const noexcept override { return "LOGIN"; }
  TLoginLine Start() const override;

 private:
  TLoginLine AnswerChallenge(std::string_view challenge, int asked) override;
  TSecret userName_;  // Base64, as sent
  TSecret password_;  // Base64, as sent
};

// XOAUTH2 (Google's and Microsoft's bearer-token login): the user and the
// token as an initial response, or, when "AUTH XOAUTH2 <response>" would pass
// the 512 octets of a command line (RFC 5321; Microsoft's tokens do), "AUTH
// XOAUTH2" alone and the response after the server's empty 334 (RFC 4954
// permits both). A refused token brings a 334 whose challenge is a JSON
// error; it is answered with an empty line (the server then sends its final
// reply), and its status kept for the failure text.
class TAuthXOAuth2 final : public TLoginMechanism {
 public:
  // Keeps a copy of the user name and access token.
  explicit TAuthXOAuth2(const TLoginCredentials& credentials);
  std::string_view Name() const noexcept override { return "XOAUTH2"; }
  TLoginLine Start() const override;
  // "status 401, schemes Bearer, scope https://mail.google.com/" from the
  // server's JSON error, the parts it gave; empty before one came.
  std::string FailureDetail() const override { return failureDetail_; }
  bool CredentialsRefused() const override { return tokenRefused_; }

 private:
  TLoginLine AnswerChallenge(std::string_view challenge, int asked) override;
  TSecret response_;  // Base64, as sent
  TSecret token_;     // to keep it out of an error that echoes it
  bool initialResponse_;  // the response fits on the AUTH line
  bool tokenRefused_ = false;
  std::string failureDetail_;
};

}  // namespace smtpqel
