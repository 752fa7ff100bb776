// Reference encoders for the tests: the classic methods written out
// literally and slowly (the bit arrays of the classic Base64 and uuencode loops, the byte-at-a-time
// documented paragraph reading with its position and size queries, and RFC 2045's
// rules for the lines of quoted-printable), changed
// only by the deliberate differences and the choices the encoders document. The real
// encoders are table-driven and read large blocks; they must agree with these
// on every input.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Stream.h"

namespace oracle {

inline const std::string kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline std::string UUAlphabet() {
  std::string a = "`";
  for (int v = 1; v < 64; ++v) a += static_cast<char>(32 + v);
  return a;
}

// The bit-array EncodeLine: all chunkBytes bytes expanded into bits, cut by n.
inline std::string BitArrayCharacters(const unsigned char* buffer, std::size_t chunkBytes, const std::string& alphabet) {
  std::vector<bool> bits;
  for (std::size_t i = 0; i < chunkBytes; ++i)
    for (int b = 7; b >= 0; --b) bits.push_back((buffer[i] >> b) & 1);
  std::string chars;
  for (std::size_t g = 0; g + 6 <= bits.size(); g += 6) {
    int v = 0;
    for (int k = 0; k < 6; ++k) v = v * 2 + (bits[g + k] ? 1 : 0);
    chars += alphabet[static_cast<std::size_t>(v)];
  }
  return chars;
}

// The reference loop: zero-fill, read 57, encode, until a read gives fewer than 57.
inline std::vector<std::string> Base64(std::string_view data) {
  std::vector<std::string> lines;
  smtpqel::TMemoryStream source(data);
  for (;;) {
    unsigned char buffer[57] = {};
    std::size_t n = source.Read(buffer, 57);
    std::string chars = BitArrayCharacters(buffer, 57, kBase64Alphabet);
    std::string line;
    if (n == 57 || n % 3 == 0) {
      line = chars.substr(0, n * 4 / 3);
    } else {
      line = chars.substr(0, n * 4 / 3 + 1);
      while (line.size() % 4 != 0) line += '=';
    }
    lines.push_back(line);
    if (n < 57) break;
  }
  return lines;
}

// The uuencode loop with whole data characters (ceil(4n/3) data characters, no line for a read
// of 0 bytes) and the encoder's choice of zero bits after the data.
inline std::vector<std::string> UU(std::string_view data) {
  const std::string alphabet = UUAlphabet();
  std::vector<std::string> lines;
  smtpqel::TMemoryStream source(data);
  for (;;) {
    unsigned char buffer[45] = {};
    std::size_t n = source.Read(buffer, 45);
    if (n == 0) break;
    std::string chars = BitArrayCharacters(buffer, 45, alphabet);
    lines.push_back(alphabet[n] + chars.substr(0, (4 * n + 2) / 3));
    if (n < 45) break;
  }
  return lines;
}

// RFC 2045 rules 1 to 5 for one paragraph, token by token: printable ASCII
// but "=" literal, blank and tab literal except as the paragraph's last byte,
// everything else "=XX"; lines packed greedily with at most 75 characters
// before each soft break (and 75 on the last line too).
inline void FoldParagraph(const std::string& p, std::vector<std::string>& out) {
  static const char* hex = "0123456789ABCDEF";
  std::string line;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    const bool blank = c == ' ' || c == '\t';
    const bool literal = (c >= 33 && c <= 126 && c != '=') || (blank && i + 1 < p.size());
    std::string token = literal ? std::string(1, static_cast<char>(c)) : std::string{'=', hex[c >> 4], hex[c & 15]};
    if (line.size() + token.size() > 75) {
      out.push_back(line + "=");
      line.clear();
    }
    line += token;
  }
  out.push_back(line);
}

struct QPResult {
  std::vector<std::string> lines;
};

// Encode, byte by byte, with a position and size query after every
// read, with CR LF as one break: after a CR the next byte is read and kept only if it is LF.
inline QPResult QuotedPrintable(std::string_view data, std::uint64_t startAt = 0) {
  QPResult result;
  smtpqel::TMemoryStream source(data);
  source.SetPosition(startAt);
  do {
    std::string paragraph;
    for (;;) {
      unsigned char b;
      std::size_t got = source.Read(&b, 1);
      if (got == 0) break;
      if (source.Position() == source.Size()) {
        paragraph += static_cast<char>(b);
        break;
      }
      if (b == 13 || b == 10) {
        if (b == 13) {
          unsigned char next;
          source.Read(&next, 1);
          if (next != 10) source.SetPosition(source.Position() - 1);
        }
        break;
      }
      paragraph += static_cast<char>(b);
    }
    FoldParagraph(paragraph, result.lines);
  } while (source.Position() != source.Size());
  return result;
}

// Deterministic random bytes.
inline std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random() & 0xFF);
  return data;
}

// Text that exercises quoted-printable: words and runs of blanks, long lines
// with and without blanks, CR LF / LF / CR / LF CR / CR CR breaks, empty lines,
// tabs, "=", zero bytes and 8-bit bytes.
inline std::string RandomQPText(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string text;
  text.reserve(size + 200);
  const char* breaks[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", "\n\r", "\r\r", "\n\n", "\r\n\r\n"};
  while (text.size() < size) {
    std::uint32_t kind = random() % 100;
    if (kind < 55) {
      std::size_t len = 1 + random() % 9;
      for (std::size_t i = 0; i < len; ++i) text += static_cast<char>('a' + random() % 26);
    } else if (kind < 75) {
      text += ' ';
      if (random() % 8 == 0) text += ' ';
    } else if (kind < 85) {
      text += breaks[random() % (sizeof breaks / sizeof breaks[0])];
    } else if (kind < 90) {
      std::size_t len = 60 + random() % 20;  // a run without blanks around the 65 limit
      for (std::size_t i = 0; i < len; ++i) text += static_cast<char>('A' + random() % 26);
    } else {
      static const char specials[] = {'\t', '=', '\0', '\x7f', '\xe9', '\xff', '\x80', '\x1b', '.'};
      text += specials[random() % sizeof specials];
    }
  }
  text.resize(size);
  return text;
}

}  // namespace oracle
