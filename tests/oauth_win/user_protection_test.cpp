// DPAPI for the current user: what is protected comes back whole and is not
// readable in its stored form; text written by hand passes as it is; stored
// text that claims protection but is damaged is refused, never handed on as
// a secret.
#include <gtest/gtest.h>

#include "platform/Exception.h"
#include "platform/UserProtection.h"

namespace smtpqel {
namespace {

TEST(UserProtection, WhatIsProtectedComesBackWholeAndIsNotReadableStored) {
  const std::string binary("\0\x01\xff\r\n rt", 8);
  for (const std::string& plain : {std::string("0.AXoA-refresh-token-of-a-thousand-characters") + std::string(1000, 'r'),
                                   binary, std::string()}) {
    const std::string stored = ProtectForUser(plain);
    EXPECT_EQ(stored.rfind("smtpqel-dpapi:", 0), 0u);
    EXPECT_EQ(stored.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << "one line of text";
    if (plain.size() > 8) {
      EXPECT_EQ(stored.find(plain.substr(0, 20)), std::string::npos);
    }
    EXPECT_EQ(UnprotectForUser(stored), plain);
    EXPECT_EQ(UnprotectForUser(stored + "\r\n"), plain) << "a line end added by an editor";
  }
}

TEST(UserProtection, TextWrittenByHandIsGivenBackAsItIs) {
  for (const std::string& text : {std::string("1//0refresh-token\n"), std::string("SMTPQEL-DPAPI:not ours"), std::string()})
    EXPECT_EQ(UnprotectForUser(text), text);
}

TEST(UserProtection, DamagedProtectedTextIsRefused) {
  const std::string stored = ProtectForUser("a refresh token");
  // A byte of the blob's integrity check, near its end (the middle may be
  // a description that is not covered).
  std::string flipped = stored;
  const std::size_t at = flipped.size() - 6;
  flipped[at] = flipped[at] == 'A' ? 'B' : 'A';
  for (const std::string& damaged : {std::string("smtpqel-dpapi:"), std::string("smtpqel-dpapi:!!!"), flipped,
                                     stored.substr(0, stored.size() / 2)}) {
    EXPECT_THROW(UnprotectForUser(damaged), Exception) << damaged;
  }
}

}  // namespace
}  // namespace smtpqel
