// Asynchronous host and service lookups: completion, result, cancel.
#include <gtest/gtest.h>

#include <vector>

#include "Recorder.h"

namespace smtpqel::test {
namespace {

namespace pf = platform;

// Starts lookups that return a handle at once and report later by a message to a window, with the
// handle in wParam and the error in lParam. Recorder collects these messages while the tests pump
// the queue. A request ends in one of two ways: its result is taken, which releases the handle, or
// it is canceled.
constexpr std::uint32_t kDone = pf::kWmUser + 20;

TEST(PlatformLookups, HostLookupPostsOneCompletionWithTheAddress) {
  struct Case { const char* name; std::uint16_t error; };
  // The "invalid" top-level domain is reserved never to resolve; the last name adds upper case and
  // a trailing dot, which must make no difference.
  const Case cases[] = {{"localhost", 0}, {"no-such-host.invalid", pf::kWsaHostNotFound}, {"MAIL.INVALID.", pf::kWsaHostNotFound}};
  SocketLibrary library;
  for (const Case& c : cases) {
    Recorder recorder;
    pf::AsyncHandle handle = pf::AsyncGetHostByName(recorder.Window(), kDone, c.name);
    ASSERT_NE(handle, 0u) << c.name;
    EXPECT_TRUE(PumpUntil([&] { return !recorder.received.empty(); }, 15000)) << c.name;
    // Pumps on after the first message, so that a second completion would be counted below.
    PumpFor(50);
    ASSERT_EQ(recorder.received.size(), 1u) << c.name;
    EXPECT_EQ(recorder.received[0].message, kDone);
    EXPECT_EQ(recorder.received[0].wParam, handle) << c.name;
    EXPECT_EQ(recorder.received[0].Error(), c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(pf::TakeHostAddresses(handle), std::vector{pf::NetAddress::IPv4(pf::InetAddr("127.0.0.1"))});
      EXPECT_EQ(pf::WSACancelAsyncRequest(handle), pf::kSocketError) << "a taken result was not released";
    } else {
      EXPECT_EQ(pf::WSACancelAsyncRequest(handle), 0) << "a completed request is released by a cancel";
    }
  }
}

TEST(PlatformLookups, ServiceLookupGivesThePortInNetworkOrder) {
  SocketLibrary library;
  Recorder recorder;
  pf::AsyncHandle smtp = pf::AsyncGetServByName(recorder.Window(), kDone, "smtp", "tcp");
  pf::AsyncHandle unknown = pf::AsyncGetServByName(recorder.Window(), kDone + 1, "no-such-service", "tcp");
  ASSERT_NE(smtp, 0u);
  // An unknown service may be turned down at once with a zero handle or fail later by message, so
  // two messages are awaited only when there is a second handle.
  EXPECT_TRUE(PumpUntil([&] { return recorder.received.size() >= 2 || (unknown == 0 && !recorder.received.empty()); }, 5000));
  for (const Received& r : recorder.received) {
    // The two completions may come in either order, so they are told apart by handle and not by
    // position.
    if (r.wParam == smtp) {
      EXPECT_EQ(r.Error(), 0);
      EXPECT_EQ(pf::TakeServicePort(smtp), pf::Htons(25));
    } else {
      EXPECT_EQ(r.wParam, unknown);
      EXPECT_NE(r.Error(), 0) << "an unknown service was found";
      pf::WSACancelAsyncRequest(unknown);
    }
  }
}

TEST(PlatformLookups, CanceledLookupIsNeverDelivered) {
  SocketLibrary library;
  Recorder recorder;
  pf::AsyncHandle host = pf::AsyncGetHostByName(recorder.Window(), kDone, "localhost");
  pf::AsyncHandle service = pf::AsyncGetServByName(recorder.Window(), kDone, "smtp", "tcp");
  ASSERT_NE(host, 0u);
  ASSERT_NE(service, 0u);
  // Nothing is pumped between the start and the cancel, so a lookup that has finished by now must
  // have its completion withdrawn too.
  EXPECT_EQ(pf::WSACancelAsyncRequest(host), 0);
  EXPECT_EQ(pf::WSACancelAsyncRequest(service), 0);
  EXPECT_EQ(pf::WSACancelAsyncRequest(host), pf::kSocketError) << "a handle canceled twice";
  PumpFor(500);
  EXPECT_TRUE(recorder.received.empty()) << "a canceled lookup posted its completion";
}

TEST(PlatformLookups, WindowDestroyedWithPendingLookupsGetsNothingAndLosesNothing) {
  SocketLibrary library;
  for (int i = 0; i < 20; ++i) {
    // The recorder dies at the end of each round, and its window with it, while both lookups may
    // still be running.
    Recorder recorder;
    pf::AsyncGetHostByName(recorder.Window(), kDone, "localhost");
    pf::AsyncGetServByName(recorder.Window(), kDone, "smtp", "tcp");
  }
  // The lookups complete now, into buffers that must still be there.
  Recorder later;
  // The window made last must not receive the completions meant for the destroyed ones.
  PumpFor(500);
  EXPECT_TRUE(later.received.empty());
}

}  // namespace
}  // namespace smtpqel::test
