// Addresses beyond ASCII (RFC 6531, 6532): what the envelope check lets
// through, and the ASCII form an address takes for a server without SMTPUTF8.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "message/InternationalAddress.h"
#include "smtp/EnvelopeAddress.h"

namespace smtpqel {
namespace {

// jörg, bücher, 用户 and 例子.广告 in UTF-8.
#define JOERG "j\xC3\xB6rg"
#define BUECHER "b\xC3\xBC" "cher"
#define YONGHU "\xE7\x94\xA8\xE6\x88\xB7"
#define LIZI_GUANGGAO "\xE4\xBE\x8B\xE5\xAD\x90.\xE5\xB9\xBF\xE5\x91\x8A"

TEST(EnvelopeAddress, WellFormedUtf8LocalPartsAndDomainsPass) {
  const char* const cases[] = {
      JOERG "@" BUECHER ".example",
      "ann@" BUECHER ".example",
      JOERG "@example.com",
      YONGHU "@" LIZI_GUANGGAO,
      "\"" JOERG " m\xC3\xBCller\"@" BUECHER ".example",  // a quoted local part beyond ASCII
      "\xF0\x9F\x93\xAE@example.com",                      // four bytes (U+1F4EE)
  };
  for (const char* address : cases) EXPECT_TRUE(IsEnvelopeAddress(address)) << address;
}

TEST(EnvelopeAddress, ControlCharactersAndMalformedUtf8AreRefused) {
  const struct {
    const char* why;
    const char* address;
  } cases[] = {
      {"a stray continuation byte", "j\xB6rg@example.com"},
      {"a Latin-1 byte", "j\xF6rg@example.com"},
      {"a cut-off sequence at the end", "ann@b\xC3"},
      {"a sequence cut by ASCII", "j\xE7\x94rg@example.com"},
      {"an overlong form of '>'", "ann@x\xC0\xBE NOTIFY=NEVER"},
      {"an overlong three-byte form", "ann@\xE0\x80\xAF.example"},
      {"a surrogate", "ann@\xED\xA0\x80.example"},
      {"beyond U+10FFFF", "ann@\xF4\x90\x80\x80.example"},
      {"a byte that never leads", "ann@\xFF.example"},
      {"an escape in a UTF-8 local part", JOERG "\x1B@example.com"},
      {"DEL in a UTF-8 domain", "ann@" BUECHER "\x7F.example"},
      {"a C1 control (U+0085, next line)", "ann@" BUECHER "\xC2\x85.example"},
      {"a C1 control in a quoted local part", "\"j\xC2\x9B\"@example.com"},
      {"malformed UTF-8 in a quoted local part", "\"j\xF6rg\"@example.com"},
  };
  for (const auto& c : cases) EXPECT_FALSE(IsEnvelopeAddress(c.address)) << c.why;
}

TEST(AsciiFormAddress, DomainsGoInALabelsAndLocalPartsBeyondAsciiHaveNoForm) {
  const struct {
    std::string address;
    std::optional<std::string> ascii;
  } cases[] = {
      {"ann@" BUECHER ".example", "ann@xn--bcher-kva.example"},
      {"\"a@b\"@" BUECHER ".example", "\"a@b\"@xn--bcher-kva.example"},  // split at the last "@"
      {"ann@example.com", "ann@example.com"},
      {"Ann@Example.COM", "Ann@Example.COM"},  // ASCII goes exactly as written
      {JOERG "@example.com", std::nullopt},
      {JOERG "@" BUECHER ".example", std::nullopt},
      {YONGHU "@" LIZI_GUANGGAO, std::nullopt},
      {"ann@xn--zz.example", "ann@xn--zz.example"},  // ASCII is not re-checked
      {"ann@" + std::string(60, 'a') + "\xC3\xBC.example", std::nullopt},  // no valid domain name: too long a label
  };
  for (const auto& c : cases) EXPECT_EQ(AsciiFormAddress(c.address), c.ascii) << c.address;
}

}  // namespace
}  // namespace smtpqel
