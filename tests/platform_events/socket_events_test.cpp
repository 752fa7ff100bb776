// Socket notifications by the Winsock rules: what arrives, how often, and
// what never arrives.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "LoopbackPeer.h"
#include "Recorder.h"

namespace smtpqel::test {
namespace {

namespace pf = platform;

// Drives non-blocking client sockets against a loopback peer and counts the notifications their
// window receives. A Client registers its socket, connects, and records events while the test
// pumps messages; the fixture hands over a pair that is already connected, with an empty record.
// The tests then send, read, close or reset on one side and check which events follow and with
// what error. After the awaited event they usually pump a while longer, because a repeated or
// unwanted notification shows only if it is given time to arrive.
constexpr std::uint32_t kEvent = pf::kWmUser + 30;
constexpr long kAllEvents = pf::kFdRead | pf::kFdWrite | pf::kFdConnect | pf::kFdClose;

// A client socket of the back end, registered with a recorder, and the
// connection it tries to make.
class Client {
 public:
  Client() : socket_(pf::Socket()) {}
  ~Client() { Close(); }

  pf::SocketHandle Socket() const { return socket_; }
  // Registers for every event and starts the connect; returns its result and error.
  std::pair<int, int> StartConnect(std::uint16_t port) {
    // Registered before the connect starts, so that its outcome cannot come before there is a
    // window to tell.
    EXPECT_EQ(pf::WSAAsyncSelect(socket_, recorder.Window(), kEvent, kAllEvents), 0);
    int result = pf::Connect(socket_, pf::NetAddress::IPv4(pf::InetAddr("127.0.0.1")), pf::Htons(port));
    // The error is fetched at once, before another socket call can replace it, and given as 0 when
    // the connect succeeded straight away.
    return {result, result == 0 ? 0 : pf::WSAGetLastError()};
  }
  void Close() {
    // The member is made invalid as the handle is passed on, so the destructor does nothing after
    // an explicit Close. Closing in the destructor's body also means the socket goes while the
    // recorder's window still exists.
    if (socket_ != pf::kInvalidSocket) pf::CloseSocket(std::exchange(socket_, pf::kInvalidSocket));
  }

  Recorder recorder;

 private:
  pf::SocketHandle socket_;
};

// A connected pair: the back end's client and the test's peer, with the
// notifications of the connect already taken.
class SocketEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    client_.StartConnect(listener_.Port());
    // The write notification is the last one a connect brings, so once it is here the record can
    // be cleared without a late arrival spoiling a test's counts.
    ASSERT_TRUE(PumpUntil([&] { return client_.recorder.CountEvent(pf::kFdWrite) > 0; }, 5000));
    peer_ = listener_.Accept(5000);
    ASSERT_TRUE(peer_.Valid());
    client_.recorder.received.clear();
  }

  // Gives the result of the read, a count, 0 or kSocketError; the octets themselves are dropped.
  int Recv(std::size_t count) {
    std::string buffer(count, '\0');
    return pf::Recv(client_.Socket(), buffer.data(), static_cast<int>(count));
  }

  // Declared first, so the library is up before the sockets below are made and goes down only
  // after they are gone.
  SocketLibrary library_;
  LoopbackListener listener_;
  Client client_;
  LoopbackPeer peer_;
};

TEST(SocketConnect, ConnectIsFollowedByExactlyOneWriteNotification) {
  SocketLibrary library;
  LoopbackListener listener;
  Client client;
  auto [result, error] = client.StartConnect(listener.Port());
  // A connect on loopback may finish at once or be under way; both must lead to the same two
  // notifications.
  EXPECT_TRUE(result == 0 || error == pf::kWsaEwouldblock) << result << " " << error;
  EXPECT_TRUE(PumpUntil([&] { return client.recorder.CountEvent(pf::kFdWrite) > 0; }, 5000));
  PumpFor(200);
  const auto& got = client.recorder.received;
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Event(), pf::kFdConnect);
  EXPECT_EQ(got[1].Event(), pf::kFdWrite);
  for (const Received& r : got) {
    EXPECT_EQ(r.message, kEvent);
    EXPECT_EQ(r.wParam, client.Socket());
    EXPECT_EQ(r.Error(), 0);
  }
}

TEST(SocketConnect, RefusedConnectReportsTheRefusalOnce) {
  SocketLibrary library;
  Client client;
  auto [result, error] = client.StartConnect(RefusingPort());
  EXPECT_EQ(result, pf::kSocketError);
  EXPECT_EQ(error, pf::kWsaEwouldblock) << "a refusal is reported by the notification, not by connect";
  EXPECT_TRUE(PumpUntil([&] { return !client.recorder.received.empty(); }, 5000));
  PumpFor(200);
  ASSERT_EQ(client.recorder.received.size(), 1u);
  EXPECT_EQ(client.recorder.received[0].Event(), pf::kFdConnect);
  EXPECT_EQ(client.recorder.received[0].Error(), pf::kWsaEconnrefused);
}

TEST_F(SocketEvents, ReadNotificationComesAgainOnlyAfterARecvThatLeavesData) {
  // Of 100 octets the first read takes 10, and the 90 left bring a second notification. The next
  // read takes those 90, and nothing further may be announced.
  peer_.SendAll(std::string(100, 'x'));
  auto& recorder = client_.recorder;
  EXPECT_TRUE(PumpUntil([&] { return recorder.CountEvent(pf::kFdRead) > 0; }, 5000));
  PumpFor(200);
  EXPECT_EQ(recorder.CountEvent(pf::kFdRead), 1) << "unread data flooded the queue";
  EXPECT_EQ(Recv(10), 10);
  EXPECT_TRUE(PumpUntil([&] { return recorder.CountEvent(pf::kFdRead) > 1; }, 5000)) << "data left after a Recv was never announced";
  PumpFor(100);
  EXPECT_EQ(recorder.CountEvent(pf::kFdRead), 2);
  EXPECT_EQ(Recv(1000), 90);
  PumpFor(200);
  EXPECT_EQ(recorder.CountEvent(pf::kFdRead), 2) << "a read notification without data";
  // An empty but open connection must report would-block; a result of 0 would mean that the peer
  // has closed.
  EXPECT_EQ(Recv(10), pf::kSocketError);
  EXPECT_EQ(pf::WSAGetLastError(), pf::kWsaEwouldblock);
  EXPECT_EQ(recorder.CountEvent(pf::kFdClose), 0);
}

TEST_F(SocketEvents, WriteNotificationFollowsASendThatWouldBlockOnceThereIsRoom) {
  const std::string chunk(64 * 1024, 'y');
  std::size_t sent = 0;
  int error = 0;
  // The limit of 256 MiB ends the loop should the socket never fill; the assertion after it then
  // fails instead of the test running on.
  while (sent < (256u << 20)) {
    int n = pf::Send(client_.Socket(), chunk.data(), static_cast<int>(chunk.size()));
    if (n == pf::kSocketError) {
      error = pf::WSAGetLastError();
      break;
    }
    // A send may take only part of the chunk, so the count returned is added up and not the chunk
    // size; the peer is later expected to receive exactly this total.
    sent += static_cast<std::size_t>(n);
  }
  ASSERT_EQ(error, pf::kWsaEwouldblock) << "the socket never filled up";
  PumpFor(100);
  EXPECT_EQ(client_.recorder.CountEvent(pf::kFdWrite), 0) << "room announced while the peer read nothing";
  // Reading everything on the peer's side is what makes room again, and it sets off the one
  // notification counted below.
  EXPECT_EQ(peer_.Receive(sent, 20000).size(), sent);
  EXPECT_TRUE(PumpUntil([&] { return client_.recorder.CountEvent(pf::kFdWrite) > 0; }, 5000));
  PumpFor(100);
  EXPECT_EQ(client_.recorder.CountEvent(pf::kFdWrite), 1);
}

TEST_F(SocketEvents, PeerCloseIsAnnouncedOnceAfterTheLastData) {
  peer_.SendAll("bye");
  peer_.Close();
  auto& recorder = client_.recorder;
  EXPECT_TRUE(PumpUntil([&] { return recorder.CountEvent(pf::kFdRead) > 0; }, 5000));
  // The three octets sent before the close must still be readable; only the read after them gives
  // 0.
  EXPECT_EQ(Recv(100), 3);
  EXPECT_TRUE(PumpUntil([&] { return recorder.CountEvent(pf::kFdClose) > 0; }, 5000));
  EXPECT_EQ(Recv(100), 0);
  PumpFor(200);
  EXPECT_EQ(recorder.CountEvent(pf::kFdClose), 1);
  EXPECT_EQ(recorder.received.back().Event(), pf::kFdClose);
  EXPECT_EQ(recorder.received.back().Error(), 0);
}

TEST_F(SocketEvents, PeerResetIsAnnouncedOnceWithTheError) {
  peer_.Reset();
  auto& recorder = client_.recorder;
  EXPECT_TRUE(PumpUntil([&] { return recorder.CountEvent(pf::kFdClose) > 0; }, 5000));
  PumpFor(200);
  EXPECT_EQ(recorder.CountEvent(pf::kFdClose), 1);
  const std::uint16_t error = recorder.received.back().Error();
  // Some platforms may show a reset as an ordinary close. When the notification carries no error
  // there, the read must agree with it and give 0 instead of a failure.
  if (kResetAlwaysReported || error != 0) {
    EXPECT_EQ(error, pf::kWsaEconnreset);
    EXPECT_EQ(Recv(10), pf::kSocketError);
    EXPECT_EQ(pf::WSAGetLastError(), pf::kWsaEconnreset) << "the reset is reported again to a later Recv";
  } else {
    EXPECT_EQ(Recv(10), 0);
  }
}

TEST_F(SocketEvents, NotificationsOfAClosedSocketAreDropped) {
  peer_.SendAll("late");
  peer_.Close();
  // Time for the system to queue the notifications it will ever queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Up to here nothing has been pumped since the data and the close were sent, so notifications
  // may already be queued; closing must discard these as well as stop new ones.
  client_.Close();
  PumpFor(200);
  EXPECT_TRUE(client_.recorder.received.empty()) << "a closed socket's notification was delivered";
}

TEST_F(SocketEvents, CallsOnAClosedSocketFailWithNotASocket) {
  // Copied first because Close overwrites the member. No socket is opened after that, so the old
  // number cannot come to stand for a new one.
  pf::SocketHandle closed = client_.Socket();
  client_.Close();
  char byte = 0;
  EXPECT_EQ(pf::Send(closed, &byte, 1), pf::kSocketError);
  EXPECT_EQ(pf::WSAGetLastError(), pf::kWsaEnotsock);
  EXPECT_EQ(pf::Recv(closed, &byte, 1), pf::kSocketError);
  EXPECT_EQ(pf::WSAGetLastError(), pf::kWsaEnotsock);
  EXPECT_EQ(pf::CloseSocket(closed), pf::kSocketError);
}

TEST(PlatformAddresses, InetAddrTakesOnlyDottedAddresses) {
  struct Case { const char* text; std::uint32_t bytes; };  // bytes in network order, first byte lowest
  const Case cases[] = {
      {"127.0.0.1", 0x0100007Fu},
      {"10.1.2.3", 0x0302010Au},
      {"255.255.255.255", pf::kInaddrNone},
      {"localhost", pf::kInaddrNone},
      {"1.2.3.256", pf::kInaddrNone},
      {"", pf::kInaddrNone},
  };
  for (const Case& c : cases) EXPECT_EQ(pf::InetAddr(c.text), c.bytes) << c.text;
  // Swapped as on a little-endian machine, where network order puts the high octet 0x12 first in
  // memory.
  EXPECT_EQ(pf::Htons(0x1234), 0x3412);
}

}  // namespace
}  // namespace smtpqel::test
