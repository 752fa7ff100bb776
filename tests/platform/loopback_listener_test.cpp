// The loopback redirect listener against a scripted browser on a real
// socket: the request target it hands over, the page it answers with, the
// connections it drops and its time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/LoopbackListener.h"
#include "support/TestSockets.h"

namespace smtpqel {
namespace {

using namespace testing_support;

// Everything the peer sends until it closes (or 5 s pass).
std::string ReadToEnd(RawSocket socket) {
  // The five seconds start anew for each read, so they bound a silence and not the whole reply. A
  // closed connection (0) and a failed read (below 0) both end the loop, and what came before is
  // still returned.
  std::string all;
  char buffer[1024];
  while (WaitReadable(socket, 5000)) {
    const int n = Receive(socket, buffer, sizeof buffer);
    if (n <= 0) break;
    all.append(buffer, static_cast<std::size_t>(n));
  }
  return all;
}

TEST(LoopbackListener, HandsOverTheRequestTargetAndAnswersWithThePage) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;  // what the browser sends, piece by piece
    // Expected just as it was sent: the query keeps its percent escapes, so "%2F" does not become
    // a slash here.
    std::string target;
  } cases[] = {
      {"whole head", {"GET /?state=s&code=4%2F0A HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}, "/?state=s&code=4%2F0A"},
      {"head in pieces", {"GET /?code=c", "&state=t HTTP/1.1\r\nHo", "st: x\r\n", "\r\n"}, "/?code=c&state=t"},
      {"bare path", {"GET / HTTP/1.0\r\n\r\n"}, "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLoopbackListener listener;
    ASSERT_NE(listener.Port(), 0);
    const RawSocket browser = ConnectToLoopback(listener.Port());
    ASSERT_NE(browser, kNoSocket);
    // AwaitRequest blocks this thread, so the pieces are sent from another one. The pauses of 20
    // ms let them arrive in separate reads, which makes the listener put a split request line
    // together.
    std::thread sender([&] {
      for (const std::string& piece : c.pieces) {
        SendAll(browser, piece);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const std::optional<std::string> target = listener.AwaitRequest(5000);
    // Joined before the first assertion that can leave the test: destroying a thread that is still
    // joinable would end the whole process.
    sender.join();
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(*target, c.target);
    listener.Answer("<p>You can close this window.</p>");
    const std::string reply = ReadToEnd(browser);  // ends: the listener closed the connection
    CloseRawSocket(browser);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("\r\nContent-Type: text/html; charset=utf-8\r\n"), std::string::npos) << reply;
    // "<p>" and "</p>" are 7 octets and the sentence between them is 26, which gives 33.
    EXPECT_NE(reply.find("\r\nContent-Length: 33\r\n"), std::string::npos) << reply;
    // The body starts 4 octets after the place found, past the two CR LF pairs that end the head.
    EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), "<p>You can close this window.</p>");
  }
}

TEST(LoopbackListener, AConnectionWithoutARequestLineIsDroppedAndTheWaitGoesOn) {
  TLoopbackListener listener;
  const RawSocket silent = ConnectToLoopback(listener.Port());
  ASSERT_NE(silent, kNoSocket);
  // Both connections are made before the wait starts, the useless one first, so a single
  // AwaitRequest has to give up the first and go on to the second.
  SendAll(silent, "garbage without a line end");
  CloseRawSocket(silent);
  const RawSocket browser = ConnectToLoopback(listener.Port());
  ASSERT_NE(browser, kNoSocket);
  SendAll(browser, "GET /?code=x&state=y HTTP/1.1\r\n\r\n");
  const std::optional<std::string> target = listener.AwaitRequest(5000);
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(*target, "/?code=x&state=y");
  listener.Answer("ok");
  CloseRawSocket(browser);
}

TEST(LoopbackListener, TheWaitEndsEmptyWhenNoBrowserComesAndEachListenerHasItsOwnPort) {
  // Both listeners live at the same time, so neither can have been given a port the other has
  // released.
  TLoopbackListener first;
  TLoopbackListener second;
  EXPECT_NE(first.Port(), second.Port());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(first.AwaitRequest(200).has_value());
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower limit is 10 ms short of the time-out to allow for coarse timers; the upper one only
  // shows that the wait is bounded, even on a busy machine.
  EXPECT_GE(waited, std::chrono::milliseconds(190));
  EXPECT_LT(waited, std::chrono::seconds(3));
}

}  // namespace
}  // namespace smtpqel
