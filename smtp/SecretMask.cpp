#include "smtp/SecretMask.h"

#include <algorithm>

#include "encoders/Base64Text.h"

namespace smtpqel {

std::vector<std::string> InnerBase64Runs(std::string_view secret) {
  std::vector<std::string> runs;
  if (secret.empty()) return runs;
  const std::size_t n = secret.size();
  for (std::size_t lead = 0; lead < 3; ++lead) {
    // Bits 8*lead .. 8*(lead+n)-1 are the secret's; Base64 character j holds
    // bits 6j .. 6j+5, so it is the secret's alone from the first j with
    // 6j >= 8*lead to the last with 6j+5 <= 8*(lead+n)-1.
    const std::size_t first = (8 * lead + 5) / 6;
    const std::size_t last = (8 * (lead + n) - 6) / 6;
    if (last < first) continue;
    std::string bytes(lead, '\0');
    bytes.append(secret);
    std::string encoded = EncodeBase64Text(bytes);
    runs.push_back(encoded.substr(first, last - first + 1));
    TSecret::WipeText(encoded);
    TSecret::WipeText(bytes);
  }
  return runs;
}

void TSecretMask::AddForm(std::string form) {
  if (form.empty()) return;
  const bool known = std::any_of(forms_.begin(), forms_.end(), [&](const TSecret& f) { return f.Reveal() == form; });
  if (!known) forms_.emplace_back(form);
  TSecret::WipeText(form);
}

void TSecretMask::AddSecret(std::string_view secret) {
  if (secret.size() < kMinSecretBytes) return;
  AddForm(std::string(secret));
  for (std::string& run : InnerBase64Runs(secret)) AddForm(std::move(run));
}

void TSecretMask::AddSentText(std::string_view text) { AddForm(std::string(text)); }

std::string TSecretMask::Mask(std::string_view text) const {
  if (forms_.empty()) return std::string(text);
  // Marked first, replaced after: a "<hidden>" put in is never searched again,
  // and occurrences that overlap become one.
  std::vector<bool> hidden(text.size(), false);
  bool any = false;
  for (const TSecret& secret : forms_) {
    const std::string& form = secret.Reveal();
    for (std::size_t at = text.find(form); at != std::string_view::npos; at = text.find(form, at + 1)) {
      std::fill(hidden.begin() + static_cast<std::ptrdiff_t>(at),
                hidden.begin() + static_cast<std::ptrdiff_t>(at + form.size()), true);
      any = true;
    }
  }
  if (!any) return std::string(text);
  std::string masked;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!hidden[i]) {
      masked += text[i];
    } else if (i == 0 || !hidden[i - 1]) {
      masked += TSecret::kShown;
    }
  }
  return masked;
}

}  // namespace smtpqel
