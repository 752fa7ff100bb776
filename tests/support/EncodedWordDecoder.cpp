/*
 * Decodes encoded words strictly: whatever breaks the form gives nullopt instead of a best guess,
 * so a test notices malformed output. DecodeEncodedWords cuts a header value into pieces and hands
 * each to DecodeEncodedWord, which picks the Q or B decoding by the form letter.
 */
#include "support/EncodedWordDecoder.h"

namespace smtpqel::testing_support {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<DecodedWord> DecodeEncodedWord(std::string_view word) {
  if (word.size() < 8 || word.substr(0, 2) != "=?" || word.substr(word.size() - 2) != "?=") return std::nullopt;
  const std::string_view inner = word.substr(2, word.size() - 4);
  const std::size_t q1 = inner.find('?');
  if (q1 == std::string_view::npos || q1 + 2 >= inner.size() || inner[q1 + 2] != '?') return std::nullopt;
  DecodedWord decoded;
  decoded.charset = std::string(inner.substr(0, q1));
  // Clearing bit 0x20 turns a lower-case letter into upper case, so 'q' and 'b' are accepted too.
  decoded.form = static_cast<char>(inner[q1 + 1] & ~0x20);
  const std::string_view text = inner.substr(q1 + 3);
  if (decoded.form == 'Q') {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '_') {
        decoded.bytes += ' ';
      } else if (text[i] == '=') {
        // Two hex digits must follow: "=E4" gives 14 * 16 + 4 = 228, while "=E" at the end is
        // refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        decoded.bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
      } else if (text[i] == '?' || text[i] == ' ') {
        return std::nullopt;
      } else {
        decoded.bytes += text[i];
      }
    }
  } else if (decoded.form == 'B') {
    if (text.size() % 4 != 0) return std::nullopt;
    unsigned bits = 0;
    int count = 0;
    // Six bits come in per character and a byte goes out once eight are there. For "QUI=" the
    // values 16 and 20 make 12 bits, giving 'A' with 4 left; 8 makes those 10, giving 'B'. The 2
    // bits left at the '=' are dropped.
    for (char c : text) {
      if (c == '=') break;
      const int v = Base64Value(c);
      if (v < 0) return std::nullopt;
      bits = (bits << 6) | static_cast<unsigned>(v);
      count += 6;
      if (count >= 8) {
        count -= 8;
        decoded.bytes += static_cast<char>((bits >> count) & 0xFF);
      }
    }
  } else {
    return std::nullopt;
  }
  return decoded;
}

// An empty or all-blank value gives an empty string, not nullopt. The charsets of the words are
// not compared.
std::optional<std::string> DecodeEncodedWords(std::string_view value) {
  std::string bytes;
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && (value[i] == ' ' || value[i] == '\r' || value[i] == '\n')) ++i;
    const std::size_t start = i;
    while (i < value.size() && value[i] != ' ' && value[i] != '\r' && value[i] != '\n') ++i;
    if (i == start) break;
    const auto word = DecodeEncodedWord(value.substr(start, i - start));
    if (!word) return std::nullopt;
    bytes += word->bytes;
  }
  return bytes;
}

}  // namespace smtpqel::testing_support
