// The 334 prompt decoder and the mechanisms' answers against arbitrary server
// text. Byte 0 picks the mechanism; the payload is the prompt's text. What
// the decoder accepts must be canonical Base64 (encoding it again gives the
// trimmed text back), what it refuses must be refused with its one message,
// and no answer's log text may show the secret or its Base64 form.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "encoders/Base64Text.h"
#include "fuzz/FuzzCheck.h"
#include "mailbase/MailErrors.h"
#include "smtp/LoginMechanisms.h"
#include "smtp/LoginPrompt.h"

using namespace smtpqel;

namespace {

const std::string kPassword = "fuzz-pa55word";
const std::string kPasswordBase64 = EncodeBase64Text(kPassword);

std::unique_ptr<TLoginMechanism> Mechanism(std::uint8_t pick) {
  const TLoginCredentials credentials{"user@example.com", TSecret(kPassword), TSecret(kPassword)};
  switch (pick % 3) {
    case 0: return std::make_unique<TAuthPlain>(credentials);
    case 1: return std::make_unique<TAuthLogin>(credentials);
    default: return std::make_unique<TAuthXOAuth2>(credentials);
  }
}

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void CheckNoSecret(std::string_view text) {
  FUZZ_CHECK(text.find(kPassword) == std::string_view::npos);
  FUZZ_CHECK(text.find(kPasswordBase64) == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  smtpqel_fuzz::TSettings settings(data, size, 1);
  const std::string_view prompt = settings.Payload();

  bool decoded = false;
  try {
    const std::string challenge = DecodeLoginPrompt(prompt);
    decoded = true;
    FUZZ_CHECK(EncodeBase64Text(challenge) == Trimmed(prompt));
  } catch (const EMailError& error) {
    FUZZ_CHECK(error.Message() == kPromptNotBase64);
  }

  std::unique_ptr<TLoginMechanism> mechanism = Mechanism(settings[0]);
  for (int asked = 0; asked <= kMaxLoginPrompts; ++asked) {
    try {
      const TLoginLine answer = mechanism->Answer(prompt);
      FUZZ_CHECK(decoded && asked < kMaxLoginPrompts);
      FUZZ_CHECK(answer.logText == TSecret::kShown);
    } catch (const EMailError& error) {
      FUZZ_CHECK(!decoded || asked == kMaxLoginPrompts);
      CheckNoSecret(error.Message());
    }
    CheckNoSecret(mechanism->FailureDetail());
  }
  return 0;
}
