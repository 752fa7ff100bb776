// Addresses of both families as text and back: what a server name can be
// parsed into, what a log and a greeting show.
#include <gtest/gtest.h>

#include <string>

#include "platform/NetAddress.h"

namespace smtpqel::platform {
namespace {

// Parses address texts and checks what the resulting value says about itself. ParseNetAddress
// returns an optional that is empty for anything but a complete address; a parsed one prints in a
// single canonical form, tells whether it is loopback, and must be equal to the address its own
// text parses into. Later tests cover the bracketed literal and the octet order of the IPv4 value.
TEST(NetAddress, TextsTurnIntoAddressesAndBackInTheirCanonicalForm) {
  const struct {
    const char* text;
    const char* canonical;  // nullptr: not an address
    bool loopback;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"192.0.2.25", "192.0.2.25", false},
      {"0.0.0.0", "0.0.0.0", false},
      {"255.255.255.255", "255.255.255.255", false},
      {"::1", "::1", true},
      {"0:0:0:0:0:0:0:1", "::1", true},
      {"2001:DB8:0:0:1:0:0:1", "2001:db8::1:0:0:1", false},  // the first of two equal runs
      {"2001:db8:0:0:0:0:2:1", "2001:db8::2:1", false},
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1", false},  // one zero group stays
      {"::", "::", false},
      {"fe80::", "fe80::", false},
      {"::ffff:127.0.0.1", "::ffff:7f00:1", true},
      {"::ffff:192.0.2.1", "::ffff:c000:201", false},
      {"1.2.3", nullptr, false},
      {"1.2.3.256", nullptr, false},
      {"01.2.3.4", nullptr, false},
      {"1.2.3.4.5", nullptr, false},
      {"localhost", nullptr, false},
      {"", nullptr, false},
      {"1:2:3:4:5:6:7", nullptr, false},
      {"1:2:3:4:5:6:7:8:9", nullptr, false},
      {"1::2::3", nullptr, false},
      {"1:2:3:4:5:6:7:8::", nullptr, false},
      {"12345::1", nullptr, false},
      {"::1:", nullptr, false},
      {":1::2", nullptr, false},
      {"::1.2.3.4:5", nullptr, false},
      {"g::1", nullptr, false},
      {"[::1]", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto address = ParseNetAddress(c.text);
    if (c.canonical == nullptr) {
      // The streamed text is evaluated only when the expectation fails, that is when there is an
      // address to print.
      EXPECT_FALSE(address.has_value()) << address->Text();
      continue;
    }
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->Text(), c.canonical);
    EXPECT_EQ(address->IsLoopback(), c.loopback);
    EXPECT_EQ(ParseNetAddress(address->Text()), address) << "the canonical text reads back as the same address";
  }
}

TEST(NetAddress, LiteralsAsAGreetingNamesTheClient) {
  EXPECT_EQ(ParseNetAddress("192.0.2.1")->Literal(), "[192.0.2.1]");
  EXPECT_EQ(ParseNetAddress("2001:db8::1")->Literal(), "[IPv6:2001:db8::1]");
}

TEST(NetAddress, TheIPv4ValueIsInNetworkOrder) {
  const NetAddress address = *ParseNetAddress("10.1.2.3");
  // The first octet of the text is the first byte in memory, whatever the byte order of the
  // machine; IPv4Value must keep that order for the value to turn back into an equal address.
  EXPECT_EQ(address.bytes[0], 10);
  EXPECT_EQ(NetAddress::IPv4(address.IPv4Value()), address);
  EXPECT_EQ(address.family, NetAddress::Family::IPv4);
}

}  // namespace
}  // namespace smtpqel::platform
