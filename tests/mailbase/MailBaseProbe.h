// A TMailBase whose protected steps and fields the tests can reach, and small
// helpers that run the thread's message loop with a bound.
#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include "mailbase/MailBase.h"
#include "PlatformTestSupport.h"
#include "platform/Platform.h"

namespace smtpqel::test {

class MailBaseProbe : public TMailBase {
 public:
  using TMailBase::CloseSocket;
  using TMailBase::Connect;
  using TMailBase::CreateSocket;
  using TMailBase::Prepare;
  using TMailBase::ResetFlags;
  using TMailBase::ResolveHost;
  using TMailBase::ResolvePort;
  using TMailBase::StartSessionLog;
  using TMailBase::FinishSessionLog;
  using TMailBase::StartTimer;
  using TMailBase::StopTimer;
  using TMailBase::WaitUntil;

  using TMailBase::FAddress;
  using TMailBase::FAsyncError;
  using TMailBase::FAsyncErrorCode;
  using TMailBase::FAsyncHandle;
  using TMailBase::FCanceled;
  using TMailBase::FClosed;
  using TMailBase::FConnected;
  using TMailBase::FConnectError;
  using TMailBase::FCountdown;
  using TMailBase::FHostAddress;
  using TMailBase::FHostResolved;
  using TMailBase::FLog;
  using TMailBase::FPort;
  using TMailBase::FReadReady;
  using TMailBase::FServiceName;
  using TMailBase::FServiceResolved;
  using TMailBase::FSocket;
  using TMailBase::FStartupCount;
  using TMailBase::FTimedOut;
  using TMailBase::FTimer;
  using TMailBase::FWindowHandle;
  using TMailBase::FWriteReady;

  MailBaseProbe() {
    FServiceName = "smtp";
    SetDefaultPort(25);
    SetTimeOut(5);  // no test may wait for a minute
  }

  // What a session driver does before its dialogue: flags, Prepare, Connect.
  void OpenSession() {
    ResetFlags();
    Prepare();
    Connect();
  }

  // Posts a notification to the component's own window, as the back end would.
  void Notify(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    platform::PostMessage(FWindowHandle, message, wParam, lParam);
  }
};

// How a step of the component ended.
enum class Outcome { Returned, MailError, SocketError, TimedOut, Canceled };

inline const char* OutcomeName(Outcome outcome) {
  constexpr const char* kNames[] = {"returned", "EMailError", "ESocketError", "ETimedOutError", "ECanceledError"};
  return kNames[static_cast<int>(outcome)];
}

// Lets test failures print the outcome by name.
inline void PrintTo(Outcome outcome, std::ostream* out) { *out << OutcomeName(outcome); }

template <class Step>
Outcome OutcomeOf(Step step) {
  try {
    step();
    return Outcome::Returned;
  } catch (const ECanceledError&) {
    return Outcome::Canceled;
  } catch (const ETimedOutError&) {
    return Outcome::TimedOut;
  } catch (const ESocketError&) {
    return Outcome::SocketError;
  } catch (const EMailError&) {
    return Outcome::MailError;
  }
}

// Calls action once, from a timer tick ms milliseconds from now, while the
// thread processes messages (as an event handler would).
inline std::unique_ptr<platform::Timer> CallLater(int ms, std::function<void()> action) {
  auto self = std::make_shared<platform::Timer*>(nullptr);
  auto timer = std::make_unique<platform::Timer>([self, action = std::move(action)] {
    (*self)->SetEnabled(false);
    action();
  });
  *self = timer.get();
  timer->SetInterval(static_cast<std::uint32_t>(ms));
  timer->SetEnabled(true);
  return timer;
}

}  // namespace smtpqel::test
