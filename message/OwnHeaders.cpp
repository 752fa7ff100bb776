#include "message/OwnHeaders.h"

#include <array>

#include "mailbase/MailErrors.h"

namespace smtpqel {

namespace {

// The fields the header block writes itself; "Content-" covers every MIME
// field of the message and its parts.
constexpr std::array<std::string_view, 9> kComponentFields{
    "from", "to", "cc", "bcc", "subject", "date", "message-id", "mime-version", "reply-to"};
constexpr std::string_view kContentPrefix = "content-";

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return lower;
}

// The name as an error message may show it: bytes outside printable ASCII
// as \xHH, so that the message stays one readable line.
std::string Shown(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b > 32 && b < 127) {
      shown += c;
    } else {
      shown += "\\x";
      shown += kHex[b >> 4];
      shown += kHex[b & 15];
    }
  }
  return shown;
}

}  // namespace

void CheckOwnHeader(std::string_view name, std::string_view value) {
  if (name.empty()) throw EMailError("A header name cannot be empty");
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 32 || b >= 127 || c == ':') {
      throw EMailError("Header '" + Shown(name) + "': a name is printable ASCII without ':' or blanks");
    }
  }
  const std::string lower = Lower(name);
  bool ours = lower.starts_with(kContentPrefix);
  for (std::string_view field : kComponentFields) ours = ours || lower == field;
  if (ours) throw EMailError("Header '" + std::string(name) + "' is written by the component itself and cannot be added");
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    throw EMailError("Header '" + std::string(name) + "': the value holds a line break or a NUL character");
  }
}

}  // namespace smtpqel
