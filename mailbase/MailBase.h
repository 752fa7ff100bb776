// TMailBase: the connection under the SMTP client. It owns everything below
// the dialogue: socket library start-up, resolution of the server and of the
// service port, the connect, the time-out countdown and the cancel request
// that end every wait, the bytes in and out (through the secure channel once
// TLS runs), the notification window through which socket completions
// arrive, and the session log with its file. It knows nothing of SMTP.
//
// Every network step is asynchronous: it is started, and its completion arrives
// later as a message to the notification window, which WndProc turns into
// flags. The calling thread meanwhile runs a wait loop: it processes pending
// messages, tests the wait's flags, and when none is set blocks until the next
// message (a notification or a timer tick), so a wait costs no processor time.
// A refused connection, a peer that closes and a failed connect notification
// end a wait at once; a countdown never outlives its step.
//
// The classic public members (Server, TimeOut, LogFileName, Log, Cancel...)
// stay as they were; the protocol above uses the protected interface only.
// docs/history.md says where this differs from the classic transport base.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mailbase/LogKind.h"
#include "mailbase/MailErrors.h"
#include "platform/Platform.h"
#include "platform/SecureChannel.h"
#include "platform/StringList.h"

namespace smtpqel {

// Notification messages of the component's window.
constexpr std::uint32_t WM_HOSTLOOKUP = platform::kWmUser + 1;
constexpr std::uint32_t WM_SERVICELOOKUP = platform::kWmUser + 2;
constexpr std::uint32_t WM_SOCKETEVENT = platform::kWmUser + 3;

class TMailBase {
 public:
  TMailBase();
  virtual ~TMailBase();
  TMailBase(const TMailBase&) = delete;
  TMailBase& operator=(const TMailBase&) = delete;

  // One server or a list to try in turn ("a:587; b:587"): each a host name,
  // a dotted IPv4 address or an IPv6 address (bare or in brackets), followed
  // or not by ":" and a port number (ServerAddress.h).
  const std::string& Server() const noexcept { return Server_; }
  void SetServer(std::string server) {
    Server_ = std::move(server);
    FServerIndex = 0;
  }
  // Length of every wait in one-second ticks; 0 or less: no countdown.
  std::int32_t TimeOut() const noexcept { return TimeOut_; }
  void SetTimeOut(std::int32_t ticks) noexcept { TimeOut_ = ticks; }
  // Log file that receives each session's lines when the session ends: the
  // first session that writes to a name starts the file afresh, later ones
  // append. Empty: none.
  const std::string& LogFileName() const noexcept { return FLogFileName; }
  void SetLogFileName(std::string name) { FLogFileName = std::move(name); }
  std::uint16_t DefaultPort() const noexcept { return FDefaultPort; }
  // The port of the latest connection (host order); 0 before one was chosen.
  std::uint16_t Port() const noexcept { return FPort; }
  // Grows by one each time the session log starts afresh (each Send), so a
  // watcher can tell the lines of a new session from those of the last one.
  std::uint32_t SessionLogNumber() const noexcept { return FSessionLogNumber; }
  void SetDefaultPort(std::uint16_t port) noexcept { FDefaultPort = port; }
  // The log of the current or latest session: every command and header line
  // sent and every reply line. Earlier sessions are in the log file only, so a
  // long-lived object's memory does not grow with the messages it sends.
  const TStringList& Log() const noexcept { return FLog; }
  // The kind of each line of Log(), in order; a line added some other way
  // (by a descendant straight into the list) has none.
  const std::vector<TLogKind>& LogKinds() const noexcept { return FLogKinds; }

  // Cancel request: every running and later wait of this session ends with ECanceledError.
  virtual void Cancel();

  // Bytes asked of the socket per receive.
  static constexpr std::size_t kReceiveBytes = 16 * 1024;

 protected:
  // The message of the socket error raised when the server closes the
  // connection while the session still expects something of it.
  static constexpr const char* kConnectionClosed = "Connection closed by the server";

  // ---- The connection, as the protocol above sees it (Connection.cpp) ----
  // Writes every byte of out, encrypted once TLS runs, under one countdown,
  // and empties out; raises ESocketError, ETimedOutError or ECanceledError.
  void WriteBytes(std::string& out);
  // Hands each piece of plaintext that arrives to take until take answers
  // true; raises for a closed or failed connection, a time-out or a cancel.
  void ReceiveUntil(const std::function<bool(std::string_view text)>& take);
  // Runs the TLS handshake on the open connection through the same waits;
  // afterwards every byte in and out passes through the channel. Plaintext
  // that came with the end of the handshake is appended to afterHandshake.
  // Raises ETlsError when TLS cannot start or the handshake fails.
  void StartSecureChannel(const platform::TlsSettings& settings, std::string& afterHandshake);
  // Whether TLS was asked for on this connection, and whether it runs.
  bool TlsRequested() const noexcept { return FChannel != nullptr; }
  bool TlsOpen() const noexcept;
  // What the handshake gave; empty facts without TLS.
  platform::TlsFacts TlsFacts() const;
  // Why the secure channel failed, in its words; "" when it did not.
  std::string TlsFailureText() const;
  // Whether the connection can still carry a command: open, connected, and
  // (after a pass of message processing) neither closed by the peer nor failed.
  bool ConnectionUsable();
  // Called once a wait got what it waited for (a whole write went out, a
  // receive was satisfied), before the flags are tested again; tests use it
  // to make the timer fire at that very moment.
  virtual void StepFinished() {}

  // The state of the session's waits.
  bool TimedOut() const noexcept { return FTimedOut; }
  bool CancelRequested() const noexcept { return FCanceled; }
  // Forgets a time-out and a cancel of an earlier step or message.
  void ClearRequests() noexcept {
    FTimedOut = false;
    FCanceled = false;
  }
  void ClearTimedOut() noexcept { FTimedOut = false; }
  bool SocketConnected() const noexcept { return FConnected; }
  // The entry of Server this session goes to (the first until NextServer).
  std::string CurrentServer() const;
  // How many servers Server lists (at least one).
  std::size_t ServerCount() const;
  // Moves on to the next server of the list; false when the current one was the last.
  bool NextServer() noexcept;
  void FirstServer() noexcept { FServerIndex = 0; }
  // The server's first address once resolved, the one connected to once connected;
  // and this end's once connected.
  const platform::NetAddress& PeerAddress() const noexcept { return FAddress; }
  std::optional<platform::NetAddress> LocalEnd() const { return platform::LocalAddress(FSocket); }
  // The port used without a service lookup when Server names none; 0: look it up.
  void SetFixedPort(std::uint16_t port) noexcept { FFixedPort = port; }
  void SetServiceName(std::string name) { FServiceName = std::move(name); }
  // Adds a line of a kind to the current session's log.
  void AddLogLine(TLogKind kind, std::string_view text);

  virtual void ResetFlags();
  virtual void Prepare();
  virtual void CloseSocket();

  void ResolveHost();
  void ResolvePort();
  void CreateSocket();
  void Connect();
  void StartTimer();
  void StopTimer();
  void TimerTick();
  std::intptr_t WndProc(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
  void SaveLog();
  // A session begins: the lines of the one before (already in the file) go.
  void StartSessionLog();
  // A session ended: its lines not yet written go to the log file. A file that
  // cannot be written is not reported, as at destruction.
  void FinishSessionLog() noexcept;

  // One pass of message processing, and a wait for the next message when the
  // pass left nothing to do. Every wait loop is built from these two.
  static void ProcessMessages();
  static void WaitForMessage();
  // The wait loop: passes until done() holds, tested after every pass, and
  // sleeps until the next message whenever it is false. A wait returns at
  // once for what is already there, so a loop that starts unfinished starts
  // with the wait: a pass in front of it would ask the system the same
  // question once more (a reply not yet in costs one system call, not two).
  template <class Done>
  static void WaitUntil(Done done) {
    for (;;) {
      if (!done()) WaitForMessage();
      ProcessMessages();
      if (done()) return;
    }
  }

  std::string Server_;
  std::int32_t TimeOut_ = 60;
  std::string FLogFileName;
  std::uint16_t FDefaultPort = 0;
  // The port used without a service lookup when Server names none; 0: look up FServiceName.
  std::uint16_t FFixedPort = 0;
  platform::WindowHandle FWindowHandle = nullptr;
  platform::SocketHandle FSocket = platform::kInvalidSocket;
  platform::AsyncHandle FAsyncHandle = 0;
  platform::NetAddress FAddress;    // the server's, once resolved
  std::vector<platform::NetAddress> FAddresses;  // all of them, in the order they are tried
  bool FLookedUp = false;           // the addresses came from a name
  std::size_t FServerIndex = 0;     // the entry of Server in use
  std::string FHostAddress;
  std::uint16_t FPort = 0;          // host byte order
  std::unique_ptr<platform::Timer> FTimer;
  std::int32_t FCountdown = 0;
  std::int32_t FStartupCount = 0;
  TStringList FLog;
  std::vector<TLogKind> FLogKinds;  // the kind of each line of FLog
  std::string FLogWrittenTo;        // the file the latest session's lines went to
  std::size_t FLogLinesWritten = 0; // lines of FLog already in that file
  std::uint32_t FSessionLogNumber = 0;  // counts the sessions whose log FLog held
  bool FTimedOut = false;
  bool FCanceled = false;
  bool FHostResolved = false;
  bool FServiceResolved = false;
  bool FConnected = false;
  bool FReadReady = false;
  bool FWriteReady = false;
  bool FClosed = false;             // the peer closed or reset the connection
  std::uint16_t FConnectError = 0;  // error of a failed connect notification; 0: none
  bool FAsyncError = false;
  std::uint16_t FAsyncErrorCode = 0;
  std::string FServiceName;
  std::unique_ptr<platform::SecureChannel> FChannel;  // set once TLS was asked for

 private:
  // One connection of the race Connect runs; error 0 while it may still connect.
  struct TConnectAttempt {
    platform::SocketHandle socket = platform::kInvalidSocket;
    platform::NetAddress address;
    std::uint16_t error = 0;
  };
  void StartAttempt(platform::SocketHandle socket, const platform::NetAddress& address);
  void AttemptEvent(std::uintptr_t socket, std::intptr_t lParam);
  bool EveryAttemptFailed() const noexcept;
  void EndRace() noexcept;

  std::vector<TConnectAttempt> FAttempts;  // while Connect races; empty otherwise
  bool FRacing = false;
  bool FAttemptDue = false;                // the next attempt's start
  std::unique_ptr<platform::Timer> FAttemptTimer;

  void WriteRaw(std::string& out);
  void WaitForReadable();
  void DecryptReceived(std::string_view bytes, std::string& plaintext);
};

}  // namespace smtpqel
