/*
 * Feeds lists of textual addresses through ConnectionOrder and compares the order that comes back,
 * as text, with the expected one, covering mixed, single-family and empty lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailbase/ConnectionOrder.h"

namespace smtpqel {
namespace {

std::vector<std::string> Order(const std::vector<std::string>& texts) {
  std::vector<platform::NetAddress> addresses;
  // The parse result is dereferenced unchecked, so each text in the table must be a valid address.
  for (const std::string& text : texts) addresses.push_back(*platform::ParseNetAddress(text));
  std::vector<std::string> order;
  for (const platform::NetAddress& address : ConnectionOrder(addresses)) order.push_back(address.Text());
  return order;
}

TEST(ConnectionOrder, IPv6FirstThenTheFamiliesAlternateEachInTheLookupsOrder) {
  struct Case { std::vector<std::string> given, tried; };
  // In the third row ::3 stays ahead of ::1, so the result is 3, 9, 1: the families take turns,
  // and nothing is sorted within one.
  const Case cases[] = {
      {{"192.0.2.1", "192.0.2.2", "2001:db8::1", "2001:db8::2"}, {"2001:db8::1", "192.0.2.1", "2001:db8::2", "192.0.2.2"}},
      // A family that runs out leaves the rest to the other.
      {{"2001:db8::1", "192.0.2.1", "192.0.2.2", "192.0.2.3"}, {"2001:db8::1", "192.0.2.1", "192.0.2.2", "192.0.2.3"}},
      {{"2001:db8::3", "2001:db8::1", "192.0.2.9"}, {"2001:db8::3", "192.0.2.9", "2001:db8::1"}},
      {{"192.0.2.1"}, {"192.0.2.1"}},
      {{"::1"}, {"::1"}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Order(c.given), c.tried) << testing::PrintToString(c.given);
}

}  // namespace
}  // namespace smtpqel
