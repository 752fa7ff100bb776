#include "message/EncodedWords.h"

#include <algorithm>

#include "encoders/Base64Text.h"
#include "encoders/Utf8.h"

namespace smtpqel {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// A character costs at most this much in either form: 4 UTF-8 bytes as
// "=XX" each in Q, or 4 bytes spanning two Base64 groups in B.
constexpr std::size_t kMaxCharCost = 12;

bool IsQLiteral(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '!' || b == '*' ||
         b == '+' || b == '-' || b == '/';
}

std::size_t QCost(unsigned char b) { return IsQLiteral(b) || b == ' ' ? 1 : 3; }

void AppendQ(std::string& out, std::string_view bytes) {
  for (unsigned char b : bytes) {
    if (IsQLiteral(b)) {
      out += static_cast<char>(b);
    } else if (b == ' ') {
      out += '_';
    } else {
      out += '=';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
}

void AppendB(std::string& out, std::string_view bytes) { out += EncodeBase64Text(bytes); }

bool IsUtf8Name(std::string_view charset) {
  std::string lower(charset);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return lower == "utf-8" || lower == "utf8";
}

}  // namespace

bool IsAscii(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::vector<std::string> EncodeWords(std::string_view text, std::string_view charset, std::size_t firstMaxLength) {
  // Cut the text into characters first: words may break only between them.
  const bool utf8 = IsUtf8Name(charset);
  std::vector<std::string_view> chars;
  std::size_t qTotal = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = utf8 ? std::max<std::size_t>(Utf8SequenceLength(text, i), 1) : 1;
    chars.push_back(text.substr(i, length));
    for (std::size_t k = 0; k < length; ++k) qTotal += QCost(static_cast<unsigned char>(text[i + k]));
    i += length;
  }
  const bool useQ = qTotal <= (text.size() + 2) / 3 * 4;
  const std::string prefix = "=?" + std::string(charset) + (useQ ? "?Q?" : "?B?");
  const std::size_t overhead = prefix.size() + 2;

  std::vector<std::string> words;
  std::size_t next = 0;
  while (next < chars.size()) {
    std::size_t maxLength = words.empty() ? firstMaxLength : kMaxEncodedWordLength;
    if (maxLength < overhead + kMaxCharCost) maxLength = kMaxEncodedWordLength;
    const std::size_t room = maxLength - overhead;
    // Q: room is in encoded characters; B: in bytes that fit whole groups.
    const std::size_t budget = useQ ? room : room / 4 * 3;
    std::size_t used = 0;
    const std::size_t first = next;
    std::size_t bytes = 0;
    while (next < chars.size()) {
      std::size_t cost = 0;
      if (useQ) {
        for (unsigned char b : chars[next]) cost += QCost(b);
      } else {
        cost = chars[next].size();
      }
      if (used + cost > budget && next > first) break;
      used += cost;
      bytes += chars[next].size();
      ++next;
    }
    const std::string_view piece(chars[first].data(), bytes);
    std::string word = prefix;
    if (useQ) {
      AppendQ(word, piece);
    } else {
      AppendB(word, piece);
    }
    word += "?=";
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace smtpqel
