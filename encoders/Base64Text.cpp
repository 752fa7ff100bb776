#include "encoders/Base64Text.h"

#include <array>
#include <cstdint>

#include "encoders/Base64.h"
#include "encoders/Base64Groups.h"

namespace smtpqel {
namespace {

constexpr std::int8_t kNotInAlphabet = -1;

// The 6-bit value of each byte, kNotInAlphabet for bytes outside the alphabet
// ('=' included: padding is handled apart).
constexpr std::array<std::int8_t, 256> MakeValueTable() {
  std::array<std::int8_t, 256> table{};
  // The fill is needed because the zeros from {} would make every foreign byte read as 'A'.
  for (auto& value : table) value = kNotInAlphabet;
  for (std::size_t i = 0; i < TBase64::Alphabet.size(); ++i)
    table[static_cast<unsigned char>(TBase64::Alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr std::array<std::int8_t, 256> kValues = MakeValueTable();

}  // namespace

std::string EncodeBase64Text(std::string_view bytes) {
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  encoders_detail::EncodeBase64Padded(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
  return out;
}

std::optional<std::string> DecodeBase64Text(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // A non-empty text has at least four characters here, so size() - 2 is in range. A third '='
  // counts as data and is refused by the table.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t data = text.size() - padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int held = 0;  // bits in `bits` not yet written out
  for (std::size_t i = 0; i < data; ++i) {
    const std::int8_t value = kValues[static_cast<unsigned char>(text[i])];
    if (value == kNotInAlphabet) return std::nullopt;
    // Old bits are not cleared but shift out at the top; only the low held bits still count.
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  // What is left over must be the zero bits that padded the last byte out.
  if ((bits & ((1u << held) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace smtpqel
