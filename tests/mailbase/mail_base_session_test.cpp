// TMailBase against real loopback peers: resolution, connect, time-out,
// cancel, and the session bookkeeping (start-ups, socket).
#include <gtest/gtest.h>

#include "LoopbackPeer.h"
#include "MailBaseProbe.h"

namespace smtpqel::test {
namespace {

namespace pf = platform;

TEST(MailBaseSession, DottedServerIsUsedWithoutLookupOrTimer) {
  MailBaseProbe probe;
  probe.SetServer("127.0.0.1");
  // A lookup overwrites this field, as the next test shows, so finding the old text after Prepare
  // proves that none ran.
  probe.FHostAddress = "from an earlier lookup";
  probe.ResetFlags();
  probe.Prepare();
  EXPECT_EQ(probe.FAddress, pf::NetAddress::IPv4(pf::InetAddr("127.0.0.1")));
  EXPECT_EQ(probe.FHostAddress, "from an earlier lookup");
  EXPECT_FALSE(probe.FHostResolved);
  EXPECT_FALSE(probe.FTimer->Enabled());
  EXPECT_EQ(probe.FStartupCount, 1);
  EXPECT_NE(probe.FSocket, pf::kInvalidSocket);
  probe.CloseSocket();
}

TEST(MailBaseSession, HostNameIsLookedUpAndConnected) {
  LoopbackListener silent;
  MailBaseProbe probe;
  probe.SetServer("localhost:" + std::to_string(silent.Port()));
  probe.OpenSession();
  // The lookup completes inside Prepare's wait, which also clears FAsyncHandle. A handle other
  // than 0 therefore means that a request is still pending.
  EXPECT_TRUE(probe.FHostResolved);
  EXPECT_FALSE(probe.FAsyncError);
  EXPECT_EQ(probe.FHostAddress, "127.0.0.1");
  EXPECT_EQ(probe.FAddress, pf::NetAddress::IPv4(pf::InetAddr("127.0.0.1")));
  EXPECT_EQ(probe.FAsyncHandle, 0u);
  EXPECT_FALSE(probe.FServiceResolved) << "a port in Server needs no service lookup";
  EXPECT_EQ(probe.FPort, silent.Port());
  EXPECT_TRUE(probe.FConnected);
  EXPECT_FALSE(probe.FTimer->Enabled());
  // Winsock follows the connect notification with a write notification.
  EXPECT_TRUE(PumpUntil([&] { return probe.FWriteReady; }, 2000));
  probe.CloseSocket();
}

TEST(MailBaseSession, UnknownHostFailsWithSocketError) {
  MailBaseProbe probe;
  probe.SetServer("no-such-host.invalid");
  probe.ResetFlags();
  // The exception is caught by hand rather than through OutcomeOf, which would keep only its kind
  // and lose the message and the code.
  try {
    probe.Prepare();
    FAIL() << "an unknown host resolved";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.Message(), "Winsock Error");
    EXPECT_EQ(error.Code(), pf::kWsaHostNotFound);
  }
  EXPECT_TRUE(probe.FAsyncError);
  EXPECT_EQ(probe.FAsyncErrorCode, pf::kWsaHostNotFound);
  EXPECT_EQ(probe.FAsyncHandle, 0u);
  EXPECT_FALSE(probe.FTimer->Enabled());
  // Prepare threw at the lookup, before it had a socket, so this test has nothing to close.
  EXPECT_EQ(probe.FSocket, pf::kInvalidSocket);
}

TEST(MailBaseSession, PortComesFromServerOrServiceOrDefault) {
  struct Case { const char* server; const char* service; Outcome outcome; std::uint16_t port; };
  const Case cases[] = {
      {"127.0.0.1", "smtp", Outcome::Returned, 25},
      {"127.0.0.1", "no-such-service", Outcome::Returned, 2525},  // lookup fails: the default port
      {"127.0.0.1:1025", "", Outcome::Returned, 1025},           // no lookup, no service needed
      {"127.0.0.1:1025", "no-such-service", Outcome::Returned, 1025},
      {"127.0.0.1", "", Outcome::MailError, 0},
  };
  for (const Case& c : cases) {
    MailBaseProbe probe;
    probe.SetServer(c.server);
    probe.FServiceName = c.service;
    // This default differs from the 25 of the smtp service on purpose. With the probe's own
    // default of 25, the first row would pass even if the service lookup failed, and the second
    // could not show where its port came from.
    probe.SetDefaultPort(2525);
    probe.ResetFlags();
    Outcome outcome = OutcomeOf([&] { probe.Prepare(); });
    EXPECT_EQ(outcome, c.outcome) << c.server << " " << c.service;
    // The port counts only when Prepare returned; the 0 in the failing row is not compared.
    if (c.outcome == Outcome::Returned) {
      EXPECT_EQ(probe.FPort, c.port) << c.server << " " << c.service;
    }
    EXPECT_FALSE(probe.FTimer->Enabled());
    probe.CloseSocket();
  }
  // The last row of the table again, this time for the message, which OutcomeOf does not report.
  MailBaseProbe probe;
  probe.SetServer("127.0.0.1");
  probe.FServiceName.clear();
  probe.ResetFlags();
  try {
    probe.Prepare();
    FAIL() << "no service name and no port";
  } catch (const EMailError& error) {
    EXPECT_EQ(error.Message(), "Service name is not specified");
  }
}

TEST(MailBaseSession, RefusedConnectionFailsAtOnceWithTheRefusal) {
  MailBaseProbe probe;
  probe.SetTimeOut(30);  // were the refusal ignored, the wait would end by the countdown
  probe.SetServer("127.0.0.1:" + std::to_string(RefusingPort()));
  probe.ResetFlags();
  probe.Prepare();
  try {
    probe.Connect();
    FAIL() << "a refused connection connected";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.Message(), "Winsock Error");
    EXPECT_EQ(error.Code(), pf::kWsaEconnrefused);
  }
  EXPECT_TRUE(probe.FAsyncError);
  // The refusal is kept in the flags as well as thrown, so code that runs after the exception can
  // still read the reason.
  EXPECT_EQ(probe.FAsyncErrorCode, pf::kWsaEconnrefused);
  EXPECT_FALSE(probe.FConnected);
  EXPECT_FALSE(probe.FTimedOut);
  EXPECT_FALSE(probe.FTimer->Enabled());
  probe.CloseSocket();
}

TEST(MailBaseSession, ConnectWithoutAnswerTimesOut) {
  LoopbackListener full(0);
  // With the queue full the connect is neither accepted nor refused, which leaves the countdown as
  // the only thing that can end the wait. The listener has to live until the connect is over.
  full.FillQueue();
  MailBaseProbe probe;
  probe.SetTimeOut(1);
  probe.SetServer(full.Server());
  probe.ResetFlags();
  probe.Prepare();
  EXPECT_EQ(OutcomeOf([&] { probe.Connect(); }), Outcome::TimedOut);
  EXPECT_TRUE(probe.FTimedOut);
  // The countdown starts from the time-out of 1, so a single tick brings it to 0 and sets
  // FTimedOut.
  EXPECT_EQ(probe.FCountdown, 0);
  EXPECT_FALSE(probe.FConnected);
  EXPECT_FALSE(probe.FTimer->Enabled());
  probe.CloseSocket();
}

TEST(MailBaseSession, WaitOnSilentServerEndsByTheCountdown) {
  LoopbackListener silent;
  MailBaseProbe probe;
  probe.SetTimeOut(1);
  probe.SetServer(silent.Server());
  probe.OpenSession();
  // The shape of a reader's wait: nothing arrives, the countdown ends it.
  probe.StartTimer();
  // Connect left the timer stopped, so it has to be started again before this wait. Without a
  // running countdown nothing would end it, since the listener never sends or closes.
  probe.WaitUntil([&] { return probe.FReadReady || probe.FTimedOut || probe.FCanceled || probe.FClosed; });
  probe.StopTimer();
  EXPECT_TRUE(probe.FTimedOut);
  EXPECT_FALSE(probe.FReadReady);
  EXPECT_FALSE(probe.FClosed);
  probe.CloseSocket();
}

TEST(MailBaseSession, TimeOutZeroNeverCountsDownAndEndsByCancel) {
  LoopbackListener full(0);
  full.FillQueue();
  MailBaseProbe probe;
  probe.SetTimeOut(0);
  probe.SetServer(full.Server());
  probe.ResetFlags();
  probe.Prepare();
  // 2500 ms leaves room for two ticks, which take the countdown from 0 to -1 and -2 without
  // setting FTimedOut. The returned pointer owns the timer and must be kept: dropping it would
  // destroy the timer before it could cancel.
  auto cancel = CallLater(2500, [&] { probe.Cancel(); });
  EXPECT_EQ(OutcomeOf([&] { probe.Connect(); }), Outcome::Canceled);
  EXPECT_FALSE(probe.FTimedOut);
  EXPECT_LE(probe.FCountdown, -2) << "the timer ticked through zero and on";
  probe.CloseSocket();
}

TEST(MailBaseSession, PeerCloseAndResetReachTheFlags) {
  struct Case { const char* name; bool reset; bool error; };
  const Case cases[] = {{"close", false, false}, {"reset", true, true}};
  for (const Case& c : cases) {
    LoopbackListener listener;
    MailBaseProbe probe;
    probe.SetServer(listener.Server());
    probe.OpenSession();
    // OpenSession has already returned by now: the system completes the handshake for a listening
    // socket and queues the connection, so accepting it afterwards on the same thread does not
    // deadlock.
    LoopbackPeer peer = listener.Accept(2000);
    ASSERT_TRUE(peer.Valid()) << c.name;
    c.reset ? peer.Reset() : peer.Close();
    EXPECT_TRUE(PumpUntil([&] { return probe.FClosed; }, 3000)) << c.name;
    // Where a reset may look like an orderly close, the error code is checked only if an error was
    // reported. FClosed was required above in either case, and an orderly close must leave
    // FAsyncError unset.
    if (c.error && (kResetAlwaysReported || probe.FAsyncError)) {
      EXPECT_TRUE(probe.FAsyncError) << c.name;
      EXPECT_EQ(probe.FAsyncErrorCode, pf::kWsaEconnreset) << c.name;
    } else if (!c.error) {
      EXPECT_FALSE(probe.FAsyncError) << c.name;
    }
    EXPECT_FALSE(probe.FReadReady) << c.name;
    probe.CloseSocket();
  }
}

TEST(MailBaseSession, CancelFromHandlerDuringLookupDropsTheCompletion) {
  LoopbackListener silent;
  MailBaseProbe probe;
  probe.SetServer("localhost:" + std::to_string(silent.Port()));
  pf::AsyncHandle during = 0;
  pf::WindowHandle handler = pf::AllocateHWnd([&](std::uint32_t, std::uintptr_t, std::intptr_t) -> std::intptr_t {
    // Taken before Cancel, which gives up the handle. A value other than 0 proves that the cancel
    // hit a pending lookup and not the time before or after it.
    during = probe.FAsyncHandle;
    probe.Cancel();
    return 0;
  });
  // Queued before the lookup starts, so the wait's first pass runs it.
  pf::PostMessage(handler, pf::kWmUser + 100, 0, 0);
  EXPECT_EQ(OutcomeOf([&] { probe.OpenSession(); }), Outcome::Canceled);
  EXPECT_NE(during, 0u) << "the handler ran while the lookup was pending";
  EXPECT_EQ(probe.FAsyncHandle, 0u);
  // Gives a late completion 300 ms to arrive; checking at once could miss one that is still on its
  // way.
  PumpFor(300);
  EXPECT_FALSE(probe.FHostResolved) << "a canceled lookup delivered its completion";
  EXPECT_EQ(probe.FSocket, pf::kInvalidSocket);
  // The handler refers to locals of this test, so its window has to go before they do.
  pf::DeallocateHWnd(handler);
}

TEST(MailBaseSession, CancelFromTimerDuringConnect) {
  LoopbackListener full(0);
  full.FillQueue();
  MailBaseProbe probe;
  probe.SetServer(full.Server());
  probe.ResetFlags();
  probe.Prepare();
  // 300 ms falls well inside the probe's time-out of 5, so the cancel ends the wait before the
  // countdown can.
  auto cancel = CallLater(300, [&] { probe.Cancel(); });
  EXPECT_EQ(OutcomeOf([&] { probe.Connect(); }), Outcome::Canceled);
  EXPECT_TRUE(probe.FCanceled);
  EXPECT_FALSE(probe.FConnected);
  EXPECT_FALSE(probe.FTimer->Enabled());
  probe.CloseSocket();
}

TEST(MailBaseSession, CancelBetweenWaitsEndsTheNextWaitUntilFlagsAreReset) {
  LoopbackListener silent;
  MailBaseProbe probe;
  probe.SetServer(silent.Server());
  probe.ResetFlags();
  probe.Prepare();
  // No wait is running here, so the request stays in the flags until Connect's wait finds it. Only
  // ResetFlags, the first step of OpenSession, takes it back.
  probe.Cancel();
  EXPECT_EQ(OutcomeOf([&] { probe.Connect(); }), Outcome::Canceled);
  // The failed connect leaves its socket open, and the next Prepare would replace the handle
  // without closing it.
  probe.CloseSocket();
  probe.OpenSession();  // a new session starts without the request
  EXPECT_TRUE(probe.FConnected);
  probe.CloseSocket();
}

TEST(MailBaseSession, SecondPrepareCountsAStartupAndLeavesTheOldSocketOpen) {
  MailBaseProbe probe;
  probe.SetServer("127.0.0.1:25");
  probe.ResetFlags();
  probe.Prepare();
  pf::SocketHandle first = probe.FSocket;
  probe.ResetFlags();
  probe.Prepare();
  EXPECT_EQ(probe.FStartupCount, 2);
  EXPECT_NE(probe.FSocket, first);
  // The component now holds only the second handle, so the test closes the first itself. A result
  // of 0 also proves that it was still open.
  EXPECT_EQ(pf::CloseSocket(first), 0) << "Prepare closed the socket of the earlier session";
  probe.CloseSocket();
}

TEST(MailBaseSession, SecondCloseSocketLeavesOtherSocketsAlone) {
  MailBaseProbe probe;
  probe.SetServer("127.0.0.1:25");
  probe.ResetFlags();
  probe.Prepare();
  probe.CloseSocket();
  // Forgetting the handle is what makes a repeated call harmless. Were the old number kept, the
  // second call would close whichever socket had received it since.
  EXPECT_EQ(probe.FSocket, pf::kInvalidSocket);
  // Likely to get the number just freed: a second close must not touch it.
  pf::SocketHandle other = pf::Socket();
  probe.CloseSocket();
  EXPECT_EQ(probe.FSocket, pf::kInvalidSocket);
  EXPECT_EQ(pf::CloseSocket(other), 0) << "the second CloseSocket closed a socket it did not own";
}

}  // namespace
}  // namespace smtpqel::test
