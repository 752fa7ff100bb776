/*
 * Checks mail helpers without a network: the fixed texts and codes of the error classes, and the
 * splitting of server settings into host and port or into list entries. The splitting tests are
 * tables of input and expected result, and a failing row prints its input. Text whose tail is no
 * valid port comes back whole as the host, with port 0 standing for "none given".
 */
#include <gtest/gtest.h>

#include "mailbase/MailErrors.h"
#include "mailbase/ServerAddress.h"

namespace smtpqel {
namespace {

TEST(MailErrors, CarryTheirFixedTexts) {
  EXPECT_STREQ(ECanceledError().what(), "Operation has been canceled");
  EXPECT_STREQ(ETimedOutError().what(), "Operation timed out");
  // The text does not depend on the code, not even at 0 or 65535; callers tell errors apart by
  // Code().
  for (std::uint16_t code : {0, 10035, 10061, 11001, 65535}) EXPECT_EQ(WinsockErrorText(code), "Winsock Error") << code;
  ESocketError refused(WinsockErrorText(10061), 10061);
  EXPECT_EQ(refused.Message(), "Winsock Error");
  EXPECT_EQ(refused.Code(), 10061);
  EXPECT_EQ(ESocketError("Invalid Winsock Version").Code(), 0);
}

struct SplitCase { const char* server; const char* host; std::uint16_t port; };

// Taking the array by reference lets N be deduced, so a table can grow without a count to update.
template <std::size_t N>
void ExpectSplits(const SplitCase (&cases)[N]) {
  for (const SplitCase& c : cases) {
    ServerAddress split = SplitServer(c.server);
    EXPECT_EQ(split.host, c.host) << c.server;
    EXPECT_EQ(split.port, c.port) << c.server;
  }
}

TEST(ServerAddress, APortIsTakenOnlyFromAWellFormedTail) {
  // Ports run from 1 to 65535. "000025" is refused although its value is 25, and "a:b:25" splits
  // at the last colon.
  const SplitCase cases[] = {
      {"mail.example.com", "mail.example.com", 0},
      {"mail.example.com:2525", "mail.example.com", 2525},
      {"127.0.0.1:1025", "127.0.0.1", 1025},
      {"localhost:1", "localhost", 1},
      {"localhost:65535", "localhost", 65535},
      {"localhost:0", "localhost:0", 0},
      {"localhost:65536", "localhost:65536", 0},
      {"localhost:000025", "localhost:000025", 0},
      {"localhost:", "localhost:", 0},
      {"localhost:2x", "localhost:2x", 0},
      {"localhost:-25", "localhost:-25", 0},
      {"a:b:25", "a:b", 25},
      {":25", "", 25},
      {"", "", 0},
  };
  ExpectSplits(cases);
}

TEST(ServerAddress, IPv6AddressesAreTakenBareOrInBrackets) {
  // Brackets are dropped when the whole text is well formed, around IPv4 too; "[::1]:0" keeps them
  // because port 0 is refused.
  const SplitCase cases[] = {
      {"[2001:db8::1]:587", "2001:db8::1", 587},
      {"[::1]", "::1", 0},
      {"2001:db8::1", "2001:db8::1", 0},
      // A bare address's last group is never a port: brackets say where one begins.
      {"2001:db8::1:25", "2001:db8::1:25", 0},
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1", 0},
      {"[::1]:0", "[::1]:0", 0},
      {"[::1]:65536", "[::1]:65536", 0},
      {"[::1]25", "[::1]25", 0},
      {"[::1", "[::1", 0},
      {"[192.0.2.1]:25", "192.0.2.1", 25},
  };
  ExpectSplits(cases);
}

TEST(ServerAddress, AListSplitsAtSemicolonsAndCommasWithoutBlanksOrEmptyEntries) {
  struct Case { const char* servers; std::vector<std::string> entries; };
  // " a ;; ,\tb ; " has four separators and so five pieces; trimming leaves three of them empty,
  // and those are dropped.
  const Case cases[] = {
      {"mail.example.com:587", {"mail.example.com:587"}},
      {"mail1.example.com:587; mail2.example.com:587", {"mail1.example.com:587", "mail2.example.com:587"}},
      {"a,b;c", {"a", "b", "c"}},
      {" a ;; ,\tb ; ", {"a", "b"}},
      {"[2001:db8::1]:587, 192.0.2.1", {"[2001:db8::1]:587", "192.0.2.1"}},
      {"", {}},
      {" ; ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitServerList(c.servers), c.entries) << c.servers;
}

}  // namespace
}  // namespace smtpqel
