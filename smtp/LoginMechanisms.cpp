#include "smtp/LoginMechanisms.h"

#include <cstddef>

#include "encoders/Base64Text.h"

namespace smtpqel {
namespace {

// RFC 5321's limit for a command line, CR LF included (4.5.3.1.4).
constexpr std::size_t kMaxCommandLine = 512;

// The Base64 form of plain, which is wiped afterwards.
TSecret EncodedSecret(std::string plain) {
  std::string encoded = EncodeBase64Text(plain);
  TSecret::WipeText(plain);
  TSecret secret(encoded);
  TSecret::WipeText(encoded);
  return secret;
}

// An answer that is Base64 alone.
TLoginLine Hidden(const std::string& wire) { return TLoginLine{TSecret(wire), TSecret::kShown, TSecret(wire)}; }

// Case-insensitive: "Username:", "username:" and "USERNAME:" are all seen.
bool StartsWithWord(std::string_view text, std::string_view lowerWord) {
  if (text.size() < lowerWord.size()) return false;
  for (std::size_t i = 0; i < lowerWord.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lowerWord[i]) return false;
  }
  return true;
}

// The string value of "key" in a flat JSON object, or its bare value (a
// number); empty when absent. Enough for the three keys of an XOAUTH2 error,
// and safe on anything: a server's bytes, not trusted to be JSON.
std::string JsonValue(std::string_view json, std::string_view key) {
  const std::string quoted = "\"" + std::string(key) + "\"";
  std::size_t at = json.find(quoted);
  if (at == std::string_view::npos) return {};
  at = json.find_first_not_of(" \t\r\n", at + quoted.size());
  if (at == std::string_view::npos || json[at] != ':') return {};
  at = json.find_first_not_of(" \t\r\n", at + 1);
  if (at == std::string_view::npos) return {};
  std::string value;
  if (json[at] == '"') {
    for (++at; at < json.size() && json[at] != '"'; ++at) {
      if (json[at] == '\\' && at + 1 < json.size()) ++at;
      value += json[at];
    }
  } else {
    const std::size_t end = json.find_first_of(",} \t\r\n", at);
    value = json.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
  }
  // Server text goes into a log line and an error message: no control bytes.
  for (char& c : value)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return value;
}

}  // namespace

TAuthPlain::TAuthPlain(const TLoginCredentials& credentials)
    : response_(EncodedSecret(std::string(1, '\0') + credentials.userName + '\0' + credentials.password.Reveal())) {}

TLoginLine TAuthPlain::Start() const {
  return TLoginLine{TSecret("AUTH PLAIN " + response_.Reveal()), "AUTH PLAIN " + std::string(kCredentialsHidden),
                    response_};
}

// A server that did not take the initial response asks with an empty prompt.
TLoginLine TAuthPlain::AnswerChallenge(std::string_view, int) { return Hidden(response_.Reveal()); }

TAuthLogin::TAuthLogin(const TLoginCredentials& credentials)
    : userName_(EncodedSecret(credentials.userName)), password_(EncodedSecret(credentials.password.Reveal())) {}

TLoginLine TAuthLogin::Start() const { return TLoginLine{TSecret("AUTH LOGIN"), "AUTH LOGIN", TSecret()}; }

// The prompts are meant to be "Username:" and "Password:"; a server that
// words them otherwise is answered in the usual order.
TLoginLine TAuthLogin::AnswerChallenge(std::string_view challenge, int asked) {
  if (StartsWithWord(challenge, "user")) return Hidden(userName_.Reveal());
  if (StartsWithWord(challenge, "pass")) return Hidden(password_.Reveal());
  return Hidden(asked == 0 ? userName_.Reveal() : password_.Reveal());
}

TAuthXOAuth2::TAuthXOAuth2(const TLoginCredentials& credentials)
    : response_(EncodedSecret("user=" + credentials.userName + "\x01" "auth=Bearer " + credentials.accessToken.Reveal() +
                              "\x01\x01")),
      token_(credentials.accessToken),
      initialResponse_(std::string_view("AUTH XOAUTH2 \r\n").size() + response_.Reveal().size() <= kMaxCommandLine) {}

TLoginLine TAuthXOAuth2::Start() const {
  if (!initialResponse_) return TLoginLine{TSecret("AUTH XOAUTH2"), "AUTH XOAUTH2", TSecret()};
  return TLoginLine{TSecret("AUTH XOAUTH2 " + response_.Reveal()), "AUTH XOAUTH2 " + std::string(kCredentialsHidden),
                    response_};
}

// The only prompt XOAUTH2 gets is its error report; the empty answer asks the
// server for its final reply.
TLoginLine TAuthXOAuth2::AnswerChallenge(std::string_view challenge, int asked) {
  if (!initialResponse_ && asked == 0 && challenge.empty()) return Hidden(response_.Reveal());
  tokenRefused_ = true;
  failureDetail_.clear();
  for (const char* key : {"status", "schemes", "scope"}) {
    const std::string value = JsonValue(challenge, key);
    if (value.empty()) continue;
    if (!failureDetail_.empty()) failureDetail_ += ", ";
    failureDetail_ += std::string(key) + " " + value;
  }
  // A server that echoes the token back in its error must not put it into
  // our error message.
  const TSecret encodedToken(EncodeBase64Text(token_.Reveal()));
  for (const std::string* secret : {&token_.Reveal(), &encodedToken.Reveal()}) {
    for (std::size_t at; !secret->empty() && (at = failureDetail_.find(*secret)) != std::string::npos;)
      failureDetail_.replace(at, secret->size(), TSecret::kShown);
  }
  return Hidden("");
}

}  // namespace smtpqel
