// TSecretMask: keeps a login's secrets out of what a server says back. A
// server that repeats what it was sent (in a 535, a 334 prompt, a later
// refusal) would otherwise put the password or the token into the session
// log, the error text and the refused-recipient list.
//
// It masks three kinds of text, each occurrence replaced by "<hidden>"
// (overlapping and touching occurrences by one "<hidden>"):
// - a secret itself (a password, an access token);
// - the Base64 of a secret wherever it sits inside a longer Base64 text: the
//   secret preceded by 0, 1 or 2 other bytes gives three encodings, and of
//   each only the characters made from the secret's bits alone are fixed
//   (the first and last may carry a neighbour's bits), so those inner runs
//   are what is masked;
// - every Base64 text the client sent during the login, whole.
// A secret shorter than kMinSecretBytes is masked only through the Base64
// texts sent for it: its own bytes, and the two or three characters of its
// inner runs, occur in ordinary text too often to be told apart.
//
// Pure: no socket. Every form is held in a TSecret, wiped when cleared.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "smtp/Secret.h"

namespace smtpqel {

class TSecretMask {
 public:
  static constexpr std::size_t kMinSecretBytes = 4;

  // A password or token, masked as itself and as Base64 at each alignment.
  void AddSecret(std::string_view secret);
  // A Base64 text the client sent (an AUTH argument, the answer to a 334).
  void AddSentText(std::string_view text);
  // Forgets every form: a new session has its own login.
  void Clear() noexcept { forms_.clear(); }
  bool Empty() const noexcept { return forms_.empty(); }

  // text with every occurrence of every form replaced by "<hidden>".
  std::string Mask(std::string_view text) const;

 private:
  void AddForm(std::string form);

  std::vector<TSecret> forms_;
};

// The runs of the Base64 of secret, preceded by 0, 1 and 2 other bytes, that
// the secret's bits alone decide; a run that would be empty is left out.
std::vector<std::string> InnerBase64Runs(std::string_view secret);

}  // namespace smtpqel
