// Small, strict decoders for single output lines of the three encoders,
// written apart from them: each refuses anything the encoder should never
// write (a character outside its alphabet, padding in the wrong place,
// stray bits after the data, a quoted byte that needed no quoting).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace smtpqel_fuzz {

// The value of a Base64 character (RFC 2045's alphabet), or -1.
inline int Base64Value(char c) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The bytes of one Base64 line: groups of four characters, "=" only as the
// last one or two characters of the last group, and the bits that a short
// group carries beyond its bytes all zero.
inline std::optional<std::string> DecodeBase64Line(std::string_view line) {
  if (line.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t g = 0; g < line.size(); g += 4) {
    const bool last = g + 4 == line.size();
    std::size_t padding = 0;
    if (last && line[g + 3] == '=') padding = line[g + 2] == '=' ? 2 : 1;
    unsigned value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int v = 0;
      if (k < 4 - padding) {
        v = Base64Value(line[g + k]);
        if (v < 0) return std::nullopt;  // a stray "=" lands here too
      }
      value = value << 6 | static_cast<unsigned>(v);
    }
    bytes += static_cast<char>(value >> 16);
    if (padding < 2) bytes += static_cast<char>(value >> 8 & 0xFF);
    if (padding < 1) bytes += static_cast<char>(value & 0xFF);
    if (padding == 2 && (value & 0xFFFF) != 0) return std::nullopt;
    if (padding == 1 && (value & 0xFF) != 0) return std::nullopt;
  }
  return bytes;
}

// The value of a uuencode character: the back-quote for 0, "!" to "_" for 1
// to 63 (the blank, the traditional zero, is never written); or -1.
inline int UUValue(char c) {
  if (c == '`') return 0;
  if (c > ' ' && c <= '_') return c - ' ';
  return -1;
}

// The bytes of one uuencoded line: a count character n, then exactly the
// ceil(4n / 3) characters the n bytes need, the bits after the last byte zero.
inline std::optional<std::string> DecodeUULine(std::string_view line) {
  if (line.empty()) return std::nullopt;
  const int count = UUValue(line[0]);
  if (count < 0 || count > 45) return std::nullopt;
  const std::size_t n = static_cast<std::size_t>(count);
  const std::string_view chars = line.substr(1);
  if (chars.size() != (4 * n + 2) / 3) return std::nullopt;
  std::string bytes;
  unsigned bits = 0;
  int held = 0;
  for (char c : chars) {
    const int v = UUValue(c);
    if (v < 0) return std::nullopt;
    bits = (bits << 6 | static_cast<unsigned>(v)) & 0xFFFF;
    held += 6;
    if (held >= 8) {
      held -= 8;
      if (bytes.size() < n) bytes += static_cast<char>(bits >> held & 0xFF);
    }
  }
  if (bytes.size() != n) return std::nullopt;
  if ((bits & ((1u << held) - 1)) != 0) return std::nullopt;  // stray bits after the data
  return bytes;
}

// One quoted-printable line: its bytes, and whether it ends with a soft break.
struct TQPLine {
  std::string bytes;
  bool soft = false;
};

// The bytes a quoted-printable line of this encoder writes as "=XX": those
// below 32 but tab, "=" itself, and 127 to 255 (RFC 2045 rule 2). Blank and
// tab are literal inside a line and quoted where they would end one.
inline bool NeedsQuoting(unsigned char c) { return (c < 32 && c != '\t') || c == '=' || c >= 127; }
inline bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }

inline int UpperHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one line: "=" and two upper-case hex digits for a byte that needs
// quoting (or a blank), a literal character for one that does not, and a
// single "=" at the end for the soft break. A line without a soft break may
// not end in a literal blank: decoders strip it. Nothing else is accepted.
inline std::optional<TQPLine> DecodeQPLine(std::string_view line) {
  TQPLine out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c != '=') {
      if (NeedsQuoting(c)) return std::nullopt;
      if (IsBlank(c) && i + 1 == line.size()) return std::nullopt;
      out.bytes += static_cast<char>(c);
      continue;
    }
    if (i + 1 == line.size()) {
      out.soft = true;
      break;
    }
    if (i + 2 >= line.size()) return std::nullopt;
    const int high = UpperHexValue(line[i + 1]);
    const int low = UpperHexValue(line[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const auto byte = static_cast<unsigned char>(high * 16 + low);
    if (!NeedsQuoting(byte) && !IsBlank(byte)) return std::nullopt;
    out.bytes += static_cast<char>(byte);
    i += 2;
  }
  return out;
}

}  // namespace smtpqel_fuzz
