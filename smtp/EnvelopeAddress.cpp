#include "smtp/EnvelopeAddress.h"

#include <string>

#include "encoders/Utf8.h"
#include "mailbase/AddressRoutines.h"
#include "mailbase/MailErrors.h"
#include "message/RecipientList.h"

namespace smtpqel {

namespace {

constexpr unsigned char kFirstPrintable = 0x21;  // "!": the blank and every control byte come before it
constexpr unsigned char kDelete = 0x7F;

[[noreturn]] void RaiseInvalid(std::string_view role, std::string_view entry) {
  throw EMailError(std::string(role) + " entry '" + std::string(entry) + "' is not a valid address");
}

constexpr unsigned char kBlank = 0x20;

// U+0080 to U+009F, the C1 controls (NEL among them), whose UTF-8 form is
// 0xC2 followed by 0x80 to 0x9F; in well-formed UTF-8 a 0xC2 byte always leads.
bool HoldsC1Control(std::string_view utf8) noexcept {
  for (std::size_t i = 0; i + 1 < utf8.size(); ++i) {
    const auto next = static_cast<unsigned char>(utf8[i + 1]);
    if (static_cast<unsigned char>(utf8[i]) == 0xC2 && next >= 0x80 && next <= 0x9F) return true;
  }
  return false;
}

bool IsPlainText(std::string_view text) noexcept {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < kFirstPrintable || byte == kDelete || c == '<' || c == '>') return false;
  }
  return true;
}

// The length of the quoted string (RFC 5321 4.1.2 Quoted-string, with the
// UTF-8 of RFC 6531) that starts text, or 0 when it is not one: blanks and
// brackets may stand inside, a backslash takes the next character as it
// is, and no control byte may stand anywhere.
std::size_t QuotedLength(std::string_view text) noexcept {
  if (text.empty() || text[0] != '"') return 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < kBlank || byte == kDelete) return 0;
    if (text[i] == '"') return i + 1;
    if (text[i] == '\\') {
      if (++i == text.size()) return 0;
      const auto escaped = static_cast<unsigned char>(text[i]);
      if (escaped < kBlank || escaped == kDelete) return 0;
    }
  }
  return 0;
}

}  // namespace

bool IsEnvelopeAddress(std::string_view address) noexcept {
  // A stray byte beyond ASCII is no character: servers that take UTF-8 refuse
  // it, and its A-label form does not exist. A C1 control is as unwelcome in
  // a log or a parser as one below 32.
  if (address.empty() || !IsValidUtf8(address) || HoldsC1Control(address)) return false;
  if (address[0] != '"') return IsPlainText(address);
  const std::size_t quoted = QuotedLength(address);
  if (quoted == 0) return false;
  // A quoted local part: the domain after it is plain text again.
  const std::string_view rest = address.substr(quoted);
  return rest.size() > 1 && rest[0] == '@' && IsPlainText(rest);
}

void CheckEnvelopeAddresses(std::string_view from, std::initializer_list<std::string_view> recipientLists) {
  std::string address, name;
  SplitAddress(from, address, name);
  if (!address.empty() && !IsEnvelopeAddress(address)) RaiseInvalid("Sender", from);
  for (std::string_view list : recipientLists) {
    for (const std::string& entry : RecipientEntries(list)) {
      SplitAddress(entry, address, name);
      // Unlike the sender, a recipient whose address comes out empty raises, because empty text
      // fails the check.
      if (!IsEnvelopeAddress(address)) RaiseInvalid("Recipient", entry);
    }
  }
}

}  // namespace smtpqel
