#include "smtp/EnvelopeAddress.h"

#include <string>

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

}  // namespace

bool IsEnvelopeAddress(std::string_view address) noexcept {
  if (address.empty()) return false;
  for (char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < kFirstPrintable || byte == kDelete || c == '<' || c == '>') return false;
  }
  return true;
}

void CheckEnvelopeAddresses(std::string_view from, std::initializer_list<std::string_view> recipientLists) {
  std::string address, name;
  SplitAddress(from, address, name);
  if (!address.empty() && !IsEnvelopeAddress(address)) RaiseInvalid("Sender", from);
  for (std::string_view list : recipientLists) {
    for (const std::string& entry : RecipientEntries(list)) {
      SplitAddress(entry, address, name);
      if (!IsEnvelopeAddress(address)) RaiseInvalid("Recipient", entry);
    }
  }
}

}  // namespace smtpqel
