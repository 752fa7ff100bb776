// The order in which each wait tests its flags, where it decides the outcome,
// and how WndProc turns notifications into flags. Flags are set before a wait
// the way an earlier wait, a tick or a handler would leave them; notifications
// are posted to the component's window the way the back end posts them.
#include <gtest/gtest.h>

#include "LoopbackPeer.h"
#include "MailBaseProbe.h"

namespace smtpqel::test {
namespace {

namespace pf = platform;

// Lookup completions are built with the same packing as socket events, with 0 in the event part
// and the error in its usual place.
constexpr std::intptr_t LookupResult(std::uint16_t error) { return pf::MakeSelectParam(0, error); }

struct Preset {
  bool timedOut = false;
  bool canceled = false;
};

// The presets are written after ResetFlags, so the reset cannot wipe them out.
void Apply(MailBaseProbe& probe, Preset preset) {
  probe.ResetFlags();
  probe.FTimedOut = preset.timedOut;
  probe.FCanceled = preset.canceled;
}

TEST(MailBaseFlags, ResolveHostTestsErrorThenTimeOutThenCancel) {
  SocketLibrary library;
  // A name under .invalid fails at once, so its completion (with the error)
  // is there in the wait's first pass; "localhost" may or may not have
  // answered by then, without an error either way.
  struct Case { const char* name; const char* host; Preset preset; Outcome outcome; };
  // Each row that sets two conditions at once shows which one is tested first. A failed lookup
  // with a time-out or a cancel gives SocketError, and a time-out together with a cancel gives
  // TimedOut, so cancel comes last.
  const Case cases[] = {
      {"lookup error and time-out", "no-such-host.invalid", {true, false}, Outcome::SocketError},
      {"lookup error and cancel", "no-such-host.invalid", {false, true}, Outcome::SocketError},
      {"time-out", "localhost", {true, false}, Outcome::TimedOut},
      {"time-out and cancel", "localhost", {true, true}, Outcome::TimedOut},
      {"cancel", "localhost", {false, true}, Outcome::Canceled},
  };
  for (const Case& c : cases) {
    MailBaseProbe probe;
    probe.SetServer(c.host);
    Apply(probe, c.preset);
    EXPECT_EQ(OutcomeOf([&] { probe.ResolveHost(); }), c.outcome) << c.name;
    // Every row ends in an exception, so these two checks show that the wait leaves no lookup
    // handle and no running timer behind when it throws.
    EXPECT_EQ(probe.FAsyncHandle, 0u) << c.name;
    EXPECT_FALSE(probe.FTimer->Enabled()) << c.name;
  }
}

TEST(MailBaseFlags, ResolvePortFallsBackOnErrorOrTimeOutBeforeCancel) {
  SocketLibrary library;
  struct Case { const char* name; const char* service; Preset preset; std::uint16_t postedError; Outcome outcome; std::uint16_t port; };
  // The fallback port 2525 differs from smtp's 25, so the port tells a finished lookup from a
  // fallback. An error or a time-out falls back and returns even when cancel is also set; cancel
  // throws only when it stands alone.
  const Case cases[] = {
      {"found", "smtp", {}, 0, Outcome::Returned, 25},
      {"time-out", "smtp", {true, false}, 0, Outcome::Returned, 2525},
      {"time-out and cancel", "smtp", {true, true}, 0, Outcome::Returned, 2525},
      {"lookup error and cancel", "no-such-service", {false, true}, 11004, Outcome::Returned, 2525},
      {"cancel", "smtp", {false, true}, 0, Outcome::Canceled, 0},
  };
  for (const Case& c : cases) {
    MailBaseProbe probe;
    probe.SetServer("127.0.0.1");
    probe.FServiceName = c.service;
    probe.SetDefaultPort(2525);
    Apply(probe, c.preset);
    // Posted before ResolvePort starts, so the error is already in the message queue when the wait
    // first looks.
    if (c.postedError != 0) probe.Notify(WM_SERVICELOOKUP, 0, LookupResult(c.postedError));
    EXPECT_EQ(OutcomeOf([&] { probe.ResolvePort(); }), c.outcome) << c.name;
    // After a cancel no port is checked; the 0 in that row is only a filler.
    if (c.outcome == Outcome::Returned) {
      EXPECT_EQ(probe.FPort, c.port) << c.name;
    }
    EXPECT_EQ(probe.FTimedOut, c.preset.timedOut) << c.name << ": the time-out flag stays as it was";
    EXPECT_EQ(probe.FAsyncHandle, 0u) << c.name;
  }
}

TEST(MailBaseFlags, ConnectTestsCancelThenTimeOutThenConnectError) {
  struct Case { const char* name; bool refused; Preset preset; Outcome outcome; };
  // The order differs from ResolveHost: here cancel beats time-out, and either of them beats a
  // refused connection. Only a refusal with no flag set comes out as SocketError.
  const Case cases[] = {
      {"connected", false, {}, Outcome::Returned},
      {"cancel after the connect notification", false, {false, true}, Outcome::Canceled},
      {"time-out after the connect notification", false, {true, false}, Outcome::TimedOut},
      {"cancel and time-out", false, {true, true}, Outcome::Canceled},
      {"refused", true, {}, Outcome::SocketError},
      {"refused after a time-out", true, {true, false}, Outcome::TimedOut},
      {"refused after a cancel", true, {false, true}, Outcome::Canceled},
  };
  // Never accepts; the system completes the connects from the listen queue, whose default length
  // of 16 is more than the rows here need.
  LoopbackListener silent;
  for (const Case& c : cases) {
    MailBaseProbe probe;
    probe.SetServer("127.0.0.1:" + std::to_string(c.refused ? RefusingPort() : silent.Port()));
    probe.ResetFlags();
    probe.Prepare();
    // The presets go in after Prepare, so it runs with clean flags and Connect is the first step
    // to meet them.
    Apply(probe, c.preset);
    EXPECT_EQ(OutcomeOf([&] { probe.Connect(); }), c.outcome) << c.name;
    EXPECT_FALSE(probe.FTimer->Enabled()) << c.name;
    probe.CloseSocket();
  }
}

TEST(MailBaseFlags, WndProcRecordsEveryNotification) {
  using pf::MakeSelectParam;
  // The fields stand in the same order as the members gathered into now below, since both are
  // filled by position.
  struct Flags {
    bool host, service, connected, read, write, closed, error;
    std::uint16_t code, connectError;
    bool operator==(const Flags&) const = default;
  };
  // The rows build on each other, so a row cannot be moved or removed without adjusting those
  // after it. The async code follows the latest accepted notification, while connectError keeps
  // 10061 from the refused connect even after a later connect succeeds. A close with an error
  // still sets the closed flag, unlike a read with an error, which leaves the read flag alone.
  struct Step { const char* name; std::uint32_t message; std::intptr_t lParam; bool otherSocket; Flags after; };
  // Each step starts from the flags the one before it left.
  const Step steps[] = {
      {"host lookup failed", WM_HOSTLOOKUP, LookupResult(11001), false, {true, false, false, false, false, false, true, 11001, 0}},
      {"service found clears the error", WM_SERVICELOOKUP, LookupResult(0), false, {true, true, false, false, false, false, false, 0, 0}},
      {"connect refused", WM_SOCKETEVENT, MakeSelectParam(pf::kFdConnect, 10061), false, {true, true, false, false, false, false, true, 10061, 10061}},
      {"read with an error sets no read flag", WM_SOCKETEVENT, MakeSelectParam(pf::kFdRead, 10054), false, {true, true, false, false, false, false, true, 10054, 10061}},
      {"unknown event only records the error", WM_SOCKETEVENT, MakeSelectParam(8, 0), false, {true, true, false, false, false, false, false, 0, 10061}},
      {"connect", WM_SOCKETEVENT, MakeSelectParam(pf::kFdConnect, 0), false, {true, true, true, false, false, false, false, 0, 10061}},
      {"write", WM_SOCKETEVENT, MakeSelectParam(pf::kFdWrite, 0), false, {true, true, true, false, true, false, false, 0, 10061}},
      {"read", WM_SOCKETEVENT, MakeSelectParam(pf::kFdRead, 0), false, {true, true, true, true, true, false, false, 0, 10061}},
      {"another socket's close is ignored", WM_SOCKETEVENT, MakeSelectParam(pf::kFdClose, 10054), true, {true, true, true, true, true, false, false, 0, 10061}},
      {"reset", WM_SOCKETEVENT, MakeSelectParam(pf::kFdClose, 10054), false, {true, true, true, true, true, true, true, 10054, 10061}},
      {"other messages go to the default handling", pf::kWmUser + 50, MakeSelectParam(pf::kFdRead, 0), false, {true, true, true, true, true, true, true, 10054, 10061}},
  };
  // Connect is not called, so the socket events checked here are the ones posted in the loop.
  MailBaseProbe probe;
  probe.SetServer("127.0.0.1:25");
  probe.ResetFlags();
  probe.Prepare();
  for (const Step& step : steps) {
    // Adding 4 gives a value that differs from the component's own socket, which is what makes the
    // notification count as another's.
    probe.Notify(step.message, step.otherSocket ? probe.FSocket + 4 : probe.FSocket, step.lParam);
    // The notification is only queued until the loop runs, so the flags must be read after this
    // call.
    pf::ProcessMessages();
    Flags now{probe.FHostResolved, probe.FServiceResolved, probe.FConnected, probe.FReadReady, probe.FWriteReady,
              probe.FClosed, probe.FAsyncError, probe.FAsyncErrorCode, probe.FConnectError};
    EXPECT_TRUE(now == step.after) << step.name;
  }
  probe.ResetFlags();
  // FConnectError is a number, so it has to be back at 0 for this to pass, although a successful
  // connect did not clear it.
  EXPECT_FALSE(probe.FAsyncError || probe.FHostResolved || probe.FClosed || probe.FReadReady || probe.FConnectError);
  EXPECT_EQ(probe.FAsyncErrorCode, 10054) << "ResetFlags keeps the last error code";
  probe.CloseSocket();
}

TEST(MailBaseFlags, TimerTickStopsOnlyAtExactlyZero) {
  MailBaseProbe probe;
  probe.ResetFlags();
  probe.SetTimeOut(2);
  probe.StartTimer();
  // Shortens the tick so that the test need not wait for real seconds: from 2, two ticks reach 0
  // after about 40 ms, far inside the 3000 ms limit.
  probe.FTimer->SetInterval(20);
  EXPECT_TRUE(PumpUntil([&] { return probe.FTimedOut; }, 3000));
  EXPECT_EQ(probe.FCountdown, 0);
  EXPECT_FALSE(probe.FTimer->Enabled());
  probe.SetTimeOut(-1);
  // Clears the time-out left by the first round, which would otherwise fail the check below.
  probe.ResetFlags();
  probe.StartTimer();
  // Relies on the 20 ms interval set in the first round. Counting down from -1, two ticks already
  // give -3, which is below the -2 tested, and 200 ms leaves room for about ten.
  PumpFor(200);
  EXPECT_FALSE(probe.FTimedOut) << "a negative TimeOut never reaches zero";
  EXPECT_LT(probe.FCountdown, -2);
  // The countdown never hits zero in this round, so nothing has stopped the timer yet.
  probe.StopTimer();
}

}  // namespace
}  // namespace smtpqel::test
