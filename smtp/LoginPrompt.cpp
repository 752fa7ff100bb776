#include "smtp/LoginPrompt.h"

#include <optional>

#include "encoders/Base64Text.h"
#include "mailbase/MailErrors.h"

namespace smtpqel {

std::string DecodeLoginPrompt(std::string_view promptText) {
  // "334 " followed by nothing, or by trailing blanks, is how several servers
  // send an empty challenge.
  const auto first = promptText.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = promptText.find_last_not_of(" \t");
  std::optional<std::string> challenge = DecodeBase64Text(promptText.substr(first, last - first + 1));
  if (!challenge) throw ELoginError(std::string(kPromptNotBase64));
  return std::move(*challenge);
}

}  // namespace smtpqel
