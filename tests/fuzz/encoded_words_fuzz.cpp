// RFC 2047 encoded words over arbitrary header text: every word within its
// length limit, every word decodable on its own (the test support decoder),
// the words together giving back the text, one form for all of them (the
// shorter for the whole text), Q words using only characters that are safe in
// a display name, UTF-8 text never cut inside a character, and each word
// filled as far as the next character allows. IsAscii and IsValidUtf8 are
// held up against references of their own.
//
// Input: byte 0 picks the charset name, byte 1 is the room for the first
// word; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "message/EncodedWords.h"
#include "support/EncodedWordDecoder.h"

namespace {

using smtpqel::kMaxEncodedWordLength;

// The most one character can cost in a word: four UTF-8 bytes, each "=XX".
constexpr std::size_t kMostPerCharacter = 12;

bool IsQSafe(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '!' || b == '*' ||
         b == '+' || b == '-' || b == '/';
}

std::size_t QCost(std::string_view bytes) {
  std::size_t cost = 0;
  for (unsigned char b : bytes) cost += IsQSafe(b) || b == ' ' ? 1 : 3;
  return cost;
}

std::size_t BLength(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// The length of the well-formed UTF-8 character at s[i], decoded to its code
// point and checked for the shortest form, surrogates and the upper bound;
// 0 when the bytes there are not one.
std::size_t Utf8Character(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) return 1;
  std::size_t length;
  std::uint32_t cp;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b & 0x3F);
  }
  static constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kShortest[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  return length;
}

// Where a word may end in UTF-8 text: between characters, a byte that is not
// part of a well-formed character counting as one of its own.
std::vector<std::size_t> CharacterStarts(std::string_view s, bool utf8) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < s.size();) {
    starts.push_back(i);
    const std::size_t length = utf8 ? Utf8Character(s, i) : 1;
    i += length == 0 ? 1 : length;
  }
  starts.push_back(s.size());
  return starts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string_view kCharsets[] = {"utf-8", "iso-8859-1", "UTF-8", "utf8", "us-ascii", "windows-1252"};
  const smtpqel_fuzz::TSettings settings(data, size, 2);
  const std::string_view charset = kCharsets[settings[0] % std::size(kCharsets)];
  const bool utf8 = charset == "utf-8" || charset == "UTF-8" || charset == "utf8";
  const std::size_t firstMax = settings[1];
  const std::string_view text = settings.Payload();

  bool ascii = true;
  for (unsigned char b : text) ascii = ascii && b < 0x80;
  FUZZ_CHECK(smtpqel::IsAscii(text) == ascii);
  bool valid = true;
  for (std::size_t i = 0; i < text.size() && valid;) {
    const std::size_t length = Utf8Character(text, i);
    valid = length != 0;
    i += length;
  }
  FUZZ_CHECK(smtpqel::IsValidUtf8(text) == valid);

  const std::vector<std::string> words = smtpqel::EncodeWords(text, charset, firstMax);
  FUZZ_CHECK(words.empty() == text.empty());
  if (words.empty()) return 0;

  // The shorter form for the whole text (a tie may go either way).
  const std::size_t q = QCost(text), b = BLength(text.size());
  const std::size_t overhead = charset.size() + 7;  // "=?", "?Q?" or "?B?", "?="
  const std::set<std::size_t> starts = [&] {
    const std::vector<std::size_t> v = CharacterStarts(text, utf8);
    return std::set<std::size_t>(v.begin(), v.end());
  }();

  std::string joined;
  char form = 0;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string& word = words[k];
    // The first word keeps to the room it was given, unless that room cannot
    // hold one character; every word keeps to 75 when that is all the room.
    const bool firstInRoom = k == 0 && firstMax >= overhead + kMostPerCharacter;
    const std::size_t limit = firstInRoom ? firstMax : kMaxEncodedWordLength;
    FUZZ_CHECK(word.size() <= limit);
    if (firstMax <= kMaxEncodedWordLength) FUZZ_CHECK(word.size() <= kMaxEncodedWordLength);

    const std::optional<smtpqel::testing_support::DecodedWord> decoded =
        smtpqel::testing_support::DecodeEncodedWord(word);
    FUZZ_CHECK(decoded.has_value());
    FUZZ_CHECK(decoded->charset == charset);
    FUZZ_CHECK(!decoded->bytes.empty());
    if (k == 0) form = decoded->form;
    FUZZ_CHECK(decoded->form == form);
    if (form == 'Q') {
      // Between the "?Q?" and the closing "?=": safe characters, "_" and "=XX".
      const std::string_view inner = std::string_view(word).substr(overhead - 2, word.size() - overhead);
      for (std::size_t i = 0; i < inner.size(); ++i) {
        const auto c = static_cast<unsigned char>(inner[i]);
        if (c == '=') {
          // The decoder has read two hex digits here; they are upper case.
          FUZZ_CHECK(i + 2 < inner.size());
          for (char digit : inner.substr(i + 1, 2)) FUZZ_CHECK((digit >= '0' && digit <= '9') || (digit >= 'A' && digit <= 'F'));
          i += 2;
        } else {
          FUZZ_CHECK(IsQSafe(c) || c == '_');
        }
      }
    }

    // Words end between characters only.
    const std::size_t begin = joined.size();
    joined += decoded->bytes;
    FUZZ_CHECK(joined.size() <= text.size());
    FUZZ_CHECK(starts.count(joined.size()) == 1);
    // Filled: the next character would not have fitted.
    if (k + 1 < words.size()) {
      const std::size_t next = joined.size();
      std::size_t length = utf8 ? Utf8Character(text, next) : 1;
      if (length == 0) length = 1;
      const std::string_view character = text.substr(next, length);
      const std::size_t grown = form == 'Q' ? word.size() + QCost(character)
                                            : overhead + BLength(next - begin + length);
      FUZZ_CHECK(grown > limit);
    }
  }
  FUZZ_CHECK(joined == text);
  if (q < b) FUZZ_CHECK(form == 'Q');
  if (q > b) FUZZ_CHECK(form == 'B');
  return 0;
}
