#include "mailbase/MailBase.h"

#include <cstring>
#include <utility>

#include "mailbase/ServerAddress.h"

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

}  // namespace

TMailBase::TMailBase() {
  FTimer = std::make_unique<pf::Timer>([this] { TimerTick(); });
  FTimer->SetEnabled(false);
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
  FTimer.reset();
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
  const std::string host = SplitServer(Server_).host;
  // An address needs no lookup: a dotted IPv4 one as the socket library reads
  // it, or an IPv6 one.
  if (const std::uint32_t dotted = pf::InetAddr(host); dotted != pf::kInaddrNone) {
    FAddress = pf::NetAddress::IPv4(dotted);
    return;
  }
  if (const auto literal = pf::ParseNetAddress(host); literal && literal->family == pf::NetAddress::Family::IPv6) {
    FAddress = *literal;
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
  FAddress = addresses.front();
  FHostAddress = FAddress.Text();
}

void TMailBase::ResolvePort() {
  if (std::uint16_t given = SplitServer(Server_).port; given != 0) {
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
  constexpr long kEvents = pf::kFdRead | pf::kFdWrite | pf::kFdConnect | pf::kFdClose;
  if (pf::WSAAsyncSelect(FSocket, FWindowHandle, WM_SOCKETEVENT, kEvents) == pf::kSocketError) {
    RaiseSocketError(pf::WSAGetLastError());
  }
  StartTimer();
  if (pf::Connect(FSocket, FAddress, pf::Htons(FPort)) == pf::kSocketError) {
    int error = pf::WSAGetLastError();
    if (error != pf::kWsaEwouldblock) {
      StopTimer();
      RaiseSocketError(error);
    }
  }
  WaitUntil([this] { return FConnected || FConnectError != 0 || FCanceled || FTimedOut; });
  StopTimer();

  if (FCanceled) throw ECanceledError();
  if (FTimedOut) throw ETimedOutError();
  if (FConnectError != 0) RaiseSocketError(FConnectError);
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
