#include "mailbase/MailBase.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "mailbase/ConnectionOrder.h"
#include "mailbase/ServerAddress.h"
#include "platform/OnExit.h"

namespace smtpqel {

namespace pf = platform;

namespace {

// A lookup request the wait is done with. Unless its result is taken, it is
// released when the scope ends (failed, timed out or canceled lookups), so the
// back end never keeps it longer than the operation that started it.
class LookupRequest {
 public:
  explicit LookupRequest(pf::AsyncHandle handle) : handle_(handle) {}
  ~LookupRequest() {
    if (handle_ != 0) pf::WSACancelAsyncRequest(handle_);
  }
  LookupRequest(const LookupRequest&) = delete;
  LookupRequest& operator=(const LookupRequest&) = delete;
  pf::AsyncHandle Take() { return std::exchange(handle_, 0); }

 private:
  pf::AsyncHandle handle_;
};

// "192.0.2.1:25", "[2001:db8::1]:25".
std::string EndpointText(const pf::NetAddress& address, std::uint16_t port) {
  const std::string text = address.Text();
  return (address.family == pf::NetAddress::Family::IPv6 ? "[" + text + "]" : text) + ":" + std::to_string(port);
}

}  // namespace

TMailBase::TMailBase() {
  FTimer = std::make_unique<pf::Timer>([this] { TimerTick(); });
  FTimer->SetEnabled(false);
  FAttemptTimer = std::make_unique<pf::Timer>([this] { FAttemptDue = true; });
  FAttemptTimer->SetInterval(kAttemptDelayMs);
  FWindowHandle = pf::AllocateHWnd(
      [this](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) { return WndProc(message, wParam, lParam); });
}

TMailBase::~TMailBase() {
  // Closed before the start-ups are released, while the socket library still
  // knows the handle; a session driver normally closed it already.
  if (FSocket != pf::kInvalidSocket) pf::CloseSocket(std::exchange(FSocket, pf::kInvalidSocket));
  pf::DeallocateHWnd(std::exchange(FWindowHandle, nullptr));
  for (; FStartupCount > 0; --FStartupCount) pf::WSACleanup();
  try {
    SaveLog();
  } catch (...) {
    // A log file that cannot be written must not leave the destructor: the
    // component is going away and nobody is left to tell.
  }
  FLog.Clear();
  FAttemptTimer.reset();
  FTimer.reset();
}

std::string TMailBase::CurrentServer() const {
  const std::vector<std::string> entries = SplitServerList(Server_);
  if (entries.empty()) return Server_;
  return entries[std::min(FServerIndex, entries.size() - 1)];
}

std::size_t TMailBase::ServerCount() const { return std::max<std::size_t>(SplitServerList(Server_).size(), 1); }

bool TMailBase::NextServer() noexcept {
  if (FServerIndex + 1 >= ServerCount()) return false;
  ++FServerIndex;
  return true;
}

void TMailBase::ResetFlags() {
  FCanceled = false;
  FTimedOut = false;
  FAsyncError = false;
  FHostResolved = false;
  FServiceResolved = false;
  FConnected = false;
  FReadReady = false;
  FWriteReady = false;
  FClosed = false;
  FConnectError = 0;
  FAsyncHandle = 0;
  FChannel.reset();
}

void TMailBase::Cancel() {
  FCanceled = true;
  if (FAsyncHandle != 0) {
    pf::WSACancelAsyncRequest(FAsyncHandle);
    FAsyncHandle = 0;
  }
}

void TMailBase::StartTimer() {
  FTimer->SetEnabled(true);
  FCountdown = TimeOut_;
}

void TMailBase::StopTimer() { FTimer->SetEnabled(false); }

void TMailBase::TimerTick() {
  FCountdown = FCountdown - 1;
  if (FCountdown != 0) return;
  if (FAsyncHandle != 0) {
    pf::WSACancelAsyncRequest(FAsyncHandle);
    FAsyncHandle = 0;
  }
  StopTimer();
  FTimedOut = true;
}

void TMailBase::ProcessMessages() { pf::ProcessMessages(); }

void TMailBase::WaitForMessage() { pf::WaitMessage(-1); }

void TMailBase::Prepare() {
  if (int result = pf::WSAStartup(); result != 0) throw ESocketError("Invalid Winsock Version", result);
  ++FStartupCount;
  ResolveHost();
  ResolvePort();
  CreateSocket();
}

void TMailBase::ResolveHost() {
  const std::string host = SplitServer(CurrentServer()).host;
  FLookedUp = false;
  // An address needs no lookup: a dotted IPv4 one as the socket library reads
  // it, or an IPv6 one.
  if (const std::uint32_t dotted = pf::InetAddr(host); dotted != pf::kInaddrNone) {
    FAddress = pf::NetAddress::IPv4(dotted);
    FAddresses = {FAddress};
    return;
  }
  if (const auto literal = pf::ParseNetAddress(host); literal && literal->family == pf::NetAddress::Family::IPv6) {
    FAddress = *literal;
    FAddresses = {FAddress};
    return;
  }

  FAsyncHandle = pf::AsyncGetHostByName(FWindowHandle, WM_HOSTLOOKUP, host);
  if (FAsyncHandle == 0) RaiseSocketError(pf::WSAGetLastError());
  StartTimer();
  WaitUntil([this] { return FHostResolved || FTimedOut || FCanceled; });
  StopTimer();
  LookupRequest request(std::exchange(FAsyncHandle, 0));

  if (FAsyncError) RaiseSocketError(FAsyncErrorCode);
  if (FTimedOut) throw ETimedOutError();
  if (FCanceled) throw ECanceledError();
  // An entry without any address fails like one whose first address cannot
  // be told from "none".
  const std::vector<pf::NetAddress> addresses = pf::TakeHostAddresses(request.Take());
  if (addresses.empty() || addresses.front() == pf::NetAddress::IPv4(pf::kInaddrNone)) {
    throw EMailError("Error resolving remote host");
  }
  FAddresses = ConnectionOrder(addresses);
  FAddress = FAddresses.front();
  FHostAddress = FAddress.Text();
  FLookedUp = true;
}

void TMailBase::ResolvePort() {
  if (std::uint16_t given = SplitServer(CurrentServer()).port; given != 0) {
    FPort = given;  // "host:port": no service lookup
    return;
  }
  if (FFixedPort != 0) {
    FPort = FFixedPort;
    return;
  }
  if (FServiceName.empty()) throw EMailError("Service name is not specified");

  FAsyncHandle = pf::AsyncGetServByName(FWindowHandle, WM_SERVICELOOKUP, FServiceName, "tcp");
  if (FAsyncHandle == 0) {
    FPort = FDefaultPort;
    return;
  }
  StartTimer();
  WaitUntil([this] { return FServiceResolved || FCanceled || FTimedOut; });
  StopTimer();
  LookupRequest request(std::exchange(FAsyncHandle, 0));

  if (FAsyncError || FTimedOut) {
    FPort = FDefaultPort;
    return;
  }
  if (FCanceled) throw ECanceledError();
  FPort = pf::Htons(pf::TakeServicePort(request.Take()));
}

void TMailBase::CreateSocket() {
  FSocket = pf::Socket(FAddress.family);
  if (FSocket == pf::kInvalidSocket) RaiseSocketError(pf::WSAGetLastError());
}

void TMailBase::Connect() {
  // The addresses race (ConnectionOrder.h) under one countdown: the time-out
  // bounds the whole, not each attempt.
  StartTimer();
  TOnExit end([this] {
    StopTimer();
    FAttemptTimer->SetEnabled(false);
    EndRace();
  });
  FRacing = true;
  FAttemptDue = false;
  std::size_t next = 0;
  StartAttempt(std::exchange(FSocket, pf::kInvalidSocket), FAddresses.at(next++));
  if (next < FAddresses.size()) FAttemptTimer->SetEnabled(true);
  for (;;) {
    if (FConnected || FCanceled || FTimedOut) break;
    if (next < FAddresses.size() && (FAttemptDue || EveryAttemptFailed())) {
      FAttemptDue = false;
      FAttemptTimer->SetEnabled(false);
      if (next + 1 < FAddresses.size()) FAttemptTimer->SetEnabled(true);
      const pf::NetAddress& address = FAddresses[next++];
      StartAttempt(pf::Socket(address.family), address);
      continue;
    }
    if (EveryAttemptFailed()) break;
    WaitUntil([this] { return FConnected || FCanceled || FTimedOut || FAttemptDue || EveryAttemptFailed(); });
  }
  if (FConnected && (FLookedUp || ServerCount() > 1)) {
    const std::string endpoint = EndpointText(FAddress, FPort);
    AddLogLine(TLogKind::Note, std::string(kNotePrefix) + "connected to " +
                                   (FLookedUp ? SplitServer(CurrentServer()).host + " at " + endpoint : endpoint));
  }
  if (FConnected) return;
  if (FCanceled) throw ECanceledError();
  if (FTimedOut) throw ETimedOutError();
  if (FAttempts.size() > 1) {
    for (const TConnectAttempt& attempt : FAttempts) {
      AddLogLine(TLogKind::Note, std::string(kNotePrefix) + "no connection to " + EndpointText(attempt.address, FPort) +
                                     " (error " + std::to_string(attempt.error) + ")");
    }
  }
  // The failure is the connection's, as a failed notification records it.
  FAsyncErrorCode = FConnectError;
  FAsyncError = true;
  RaiseSocketError(FConnectError);
}

void TMailBase::StartAttempt(pf::SocketHandle socket, const pf::NetAddress& address) {
  constexpr long kEvents = pf::kFdRead | pf::kFdWrite | pf::kFdConnect | pf::kFdClose;
  FAttempts.push_back({socket, address, 0});
  int error = 0;
  if (socket == pf::kInvalidSocket ||
      pf::WSAAsyncSelect(socket, FWindowHandle, WM_SOCKETEVENT, kEvents) == pf::kSocketError) {
    error = pf::WSAGetLastError();
  } else if (pf::Connect(socket, address, pf::Htons(FPort)) == pf::kSocketError) {
    error = pf::WSAGetLastError();
    if (error == pf::kWsaEwouldblock) error = 0;
  }
  if (error != 0) {
    // A failed attempt makes way for the next at once (RFC 8305 5).
    FAttempts.back().error = static_cast<std::uint16_t>(error);
    FConnectError = FAttempts.back().error;
    FAttemptDue = true;
  }
}

void TMailBase::AttemptEvent(std::uintptr_t socket, std::intptr_t lParam) {
  for (TConnectAttempt& attempt : FAttempts) {
    if (attempt.socket != socket || attempt.error != 0) continue;
    const std::uint16_t event = pf::SelectEvent(lParam);
    const std::uint16_t error = pf::SelectError(lParam);
    if (event == pf::kFdConnect && error == 0) {
      // The winner: from here on its events are the connection's own.
      FSocket = attempt.socket;
      FAddress = attempt.address;
      FConnected = true;
      FRacing = false;
    } else if (event == pf::kFdConnect) {
      // A connect notification decides; nothing else comes before it.
      attempt.error = error != 0 ? error : static_cast<std::uint16_t>(pf::kWsaEconnreset);
      FConnectError = attempt.error;
      FAttemptDue = true;
    }
    return;
  }
}

bool TMailBase::EveryAttemptFailed() const noexcept {
  for (const TConnectAttempt& attempt : FAttempts) {
    if (attempt.error == 0) return false;
  }
  return true;
}

void TMailBase::EndRace() noexcept {
  FRacing = false;
  for (const TConnectAttempt& attempt : FAttempts) {
    if (attempt.socket != pf::kInvalidSocket && attempt.socket != FSocket) pf::CloseSocket(attempt.socket);
  }
  FAttempts.clear();
}

void TMailBase::CloseSocket() {
  FChannel.reset();
  if (FSocket == pf::kInvalidSocket) return;
  pf::CloseSocket(FSocket);
  FSocket = pf::kInvalidSocket;
}

std::intptr_t TMailBase::WndProc(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  auto recordError = [this, lParam] {
    FAsyncErrorCode = pf::SelectError(lParam);
    FAsyncError = FAsyncErrorCode != 0;
  };
  switch (message) {
    case WM_HOSTLOOKUP:
      FHostResolved = true;
      recordError();
      return 0;
    case WM_SERVICELOOKUP:
      FServiceResolved = true;
      recordError();
      return 0;
    case WM_SOCKETEVENT: {
      if (FRacing) {
        AttemptEvent(wParam, lParam);
        return 0;
      }
      // A late notification of a socket closed since: not this connection's.
      if (wParam != FSocket) return 0;
      recordError();
      const std::uint16_t event = pf::SelectEvent(lParam);
      if (event == pf::kFdClose) {
        FClosed = true;  // with or without an error, the connection is over
      } else if (FAsyncError) {
        if (event == pf::kFdConnect) FConnectError = FAsyncErrorCode;
      } else if (event == pf::kFdRead) {
        FReadReady = true;
      } else if (event == pf::kFdWrite) {
        FWriteReady = true;
      } else if (event == pf::kFdConnect) {
        FConnected = true;
      }
      return 0;
    }
    default:
      return pf::DefWindowProc(FWindowHandle, message, wParam, lParam);
  }
}

void TMailBase::SaveLog() {
  // Sessions wrote their own lines; an object that ran none still leaves
  // the (empty) file it was told to write.
  if (!FLogFileName.empty() && FLogWrittenTo.empty()) FLog.SaveToFile(FLogFileName);
}

void TMailBase::AddLogLine(TLogKind kind, std::string_view text) {
  FLog.Add(text);
  FLogKinds.push_back(kind);
}

void TMailBase::StartSessionLog() {
  FLog.Clear();
  FLogKinds.clear();
  FLogLinesWritten = 0;
  ++FSessionLogNumber;
}

void TMailBase::FinishSessionLog() noexcept {
  if (FLogFileName.empty()) return;
  try {
    if (FLogFileName != FLogWrittenTo) {
      FLog.SaveToFile(FLogFileName);
    } else {
      FLog.AppendToFile(FLogFileName, FLogLinesWritten);
    }
    FLogWrittenTo = FLogFileName;
    FLogLinesWritten = FLog.Count();
  } catch (...) {
    // Dropped like a log that cannot be written at destruction: the session's
    // own outcome is what the caller needs to hear about.
  }
}

}  // namespace smtpqel
