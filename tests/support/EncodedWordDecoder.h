// A small, independent RFC 2047 decoder for tests: turns a header value made
// of encoded words (separated by blanks or folds) back into its bytes, and
// says which charset and form each word used.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace smtpqel::testing_support {

struct DecodedWord {
  std::string charset;
  char form = 0;       // 'Q' or 'B'
  std::string bytes;
};

// Decodes one "=?charset?form?text?=" word; nothing when it is not one.
std::optional<DecodedWord> DecodeEncodedWord(std::string_view word);
// Splits value at blanks, CR and LF, decodes every piece as an encoded word
// and joins the bytes (whitespace between encoded words carries nothing).
// Nothing when a piece is not an encoded word.
std::optional<std::string> DecodeEncodedWords(std::string_view value);

}  // namespace smtpqel::testing_support
