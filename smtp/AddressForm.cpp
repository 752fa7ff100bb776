// International addresses (RFC 6531, 6532): whether the message has any, and
// the form its addresses take with the server of this session.
#include <string>
#include <vector>

#include "mailbase/AddressRoutines.h"
#include "mailbase/MailErrors.h"
#include "message/InternationalAddress.h"
#include "message/RecipientList.h"
#include "smtp/Smtp.h"

namespace smtpqel {

namespace {

// Every address of From and the recipient lists (Reply-To included), as the
// entries give them.
std::vector<std::string> MessageAddresses(const TMessage& m) {
  std::vector<std::string> addresses;
  std::string address, name;
  SplitAddress(m.From(), address, name);
  if (!address.empty()) addresses.push_back(address);
  for (const std::string* list : {&m.Recipient(), &m.CC(), &m.BCC(), &m.ReplyTo()}) {
    for (const std::string& entry : RecipientEntries(*list)) {
      SplitAddress(entry, address, name);
      addresses.push_back(address);
    }
  }
  return addresses;
}

}  // namespace

bool TSMTP::HasInternationalAddress() const {
  for (const std::string& address : MessageAddresses(FMessage)) {
    if (!IsAsciiText(address)) return true;
  }
  return false;
}

void TSMTP::ChooseAddressForm() {
  FUtf8Addresses = false;
  FAsciiAddresses = false;
  if (!HasInternationalAddress()) return;
  if (FExtensions.Has("SMTPUTF8")) {
    FUtf8Addresses = true;
    return;
  }
  // Refused before MAIL FROM: no part of the envelope goes to a server that
  // could not take all of it.
  for (const std::string& address : MessageAddresses(FMessage)) {
    if (AsciiFormAddress(address)) continue;
    if (!IsAsciiText(SplitAtDomain(address).local))
      throw EAddressFormError("the server does not accept international addresses (no SMTPUTF8): " + address);
    throw EAddressFormError("the domain of '" + address + "' is not a valid international domain name");
  }
  FAsciiAddresses = true;
}

std::string TSMTP::MessageFormParameters() const {
  // UTF-8 in the header fields makes the message 8-bit (RFC 6532) as an 8bit
  // body does (RFC 6152): a server that offers 8BITMIME is told so.
  const bool eightBit = (FUtf8Addresses || FBodyEightBit) && FExtensions.Has("8BITMIME");
  return std::string(FUtf8Addresses ? " SMTPUTF8" : "") + (eightBit ? " BODY=8BITMIME" : "");
}

std::string TSMTP::WireAddress(const std::string& address) const {
  if (!FAsciiAddresses) return address;
  return AsciiFormAddress(address).value_or(address);
}

}  // namespace smtpqel
