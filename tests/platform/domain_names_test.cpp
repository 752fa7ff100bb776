// Domains to A-labels (IDNA2008 with the UTS #46 mapping). The expected
// A-labels were computed with libidn2 (idn2_to_ascii_8z, NFC input,
// nontransitional), the reference the native build links.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/DomainNames.h"

namespace smtpqel::platform {
namespace {

// Gives UTF-8 host names to DomainToAscii and compares the optional it returns. A name that
// converts comes back whole, with its ASCII labels in lower case and the others as A-labels; a
// name that is refused comes back as nullopt, never as a partial result. The tables hold malformed
// UTF-8, over-long labels and labels that break the label rules.
TEST(DomainToAscii, UnicodeLabelsBecomeALabelsAndAsciiStaysAsItIs) {
  const struct {
    // Literals are split after an escape such as \xBC because a hex escape takes in each hex digit
    // that follows, and the "c" of "cher" is one.
    std::string utf8;
    std::string ascii;
  } cases[] = {
      {"b\xC3\xBC" "cher.example", "xn--bcher-kva.example"},                          // bücher.example
      {"\xE4\xBE\x8B\xE5\xAD\x90.\xE5\xB9\xBF\xE5\x91\x8A", "xn--fsqu00a.xn--4rr70v"},  // 例子.广告
      {"mail.b\xC3\xBC" "cher.example", "mail.xn--bcher-kva.example"},                // only the label beyond ASCII changes
      {"example.com", "example.com"},
      {"xn--bcher-kva.example", "xn--bcher-kva.example"},                             // an A-label already
  };
  for (const auto& c : cases) EXPECT_EQ(DomainToAscii(c.utf8), std::optional<std::string>(c.ascii)) << c.utf8;
}

TEST(DomainToAscii, UpperCaseIsMappedToTheSameALabel) {
  EXPECT_EQ(DomainToAscii("B\xC3\x9C" "CHER.Example"), std::optional<std::string>("xn--bcher-kva.example"));
}

TEST(DomainToAscii, WhatNamesNoDomainIsRefused) {
  const struct {
    const char* why;
    // A std::string, since the NUL case needs an explicit length: built from a plain literal it
    // would end before the NUL. In the last case 60 letters and one ü make at least 4 + 60 + 1 + 1
    // = 66 octets with "xn--", the delimiter and a digit.
    std::string utf8;
  } cases[] = {
      {"empty", ""},
      {"a stray byte beyond ASCII", "b\xFF" "cher.example"},
      {"a cut-off sequence", "b\xC3"},
      {"an overlong form of '/'", "b\xC0\xAF.example"},
      {"a NUL inside", std::string("b\xC3\xBC" "cher\0.example", 15)},
      {"a label whose A-label passes 63 octets", std::string(60, 'a') + "\xC3\xBC.example"},
  };
  for (const auto& c : cases) EXPECT_EQ(DomainToAscii(c.utf8), std::nullopt) << c.why;
}

TEST(DomainToAscii, LabelsThatBreakTheLabelRulesAreRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine's IdnToAscii (flags 0) checks neither rule: it gives \"xn--zz.example\" for \"xn--zz.example\" "
                  "and \"xn----dha.example\" for \"\u00fc-.example\"; libidn2 refuses both";
#endif
  const struct {
    const char* why;
    const char* utf8;
  } cases[] = {
      {"an A-label that holds no Punycode", "xn--zz.example"},
      {"a label that ends with a hyphen", "\xC3\xBC-.example"},
  };
  for (const auto& c : cases) EXPECT_EQ(DomainToAscii(c.utf8), std::nullopt) << c.why;
}

}  // namespace
}  // namespace smtpqel::platform
