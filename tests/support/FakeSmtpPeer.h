// A scripted SMTP server for tests, on a loopback port of its own, served by
// one thread.
//
// It accepts one connection (or as many as asked for, one after the other), greets, and answers every command line by a
// rule: the reaction given for that command verb (for its n-th use, or for
// every use), else a sensible default (250 for HELO, MAIL, RCPT and BDAT, 354
// for DATA, 221 and a close for QUIT, 500 for anything else). After a 354 it
// reads the message to the end marker (CR LF "." CR LF), un-stuffs it and
// answers with the message reaction; after BDAT it reads the chunk's bytes
// first, which then are the message as it came. A reaction can send its reply in pieces with
// pauses, then go on, close the connection, reset it, or fall silent.
//
// Everything the peer does has a bound: each wait for the client ends after
// the wait limit, and destruction stops the thread within a few
// milliseconds. Results are read once the session is over (WaitDone).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/TestSockets.h"

namespace smtpqel::testing_support {

struct PeerAction {
  enum class Then { Continue, Close, Reset, Silence };
  int delayMs = 0;                  // before the first piece
  std::vector<std::string> pieces;  // raw bytes, sent one after the other
  int pauseMs = 0;                  // between two pieces
  Then then = Then::Continue;
  // The message data follows this reaction even though it holds no 354 (the
  // invitation went out early, glued to an earlier reply).
  bool opensData = false;
};

// A reply of one or more lines ("250 ok", or "250-a\n250 b"); each line is sent
// with CR LF, all in one piece.
PeerAction Reply(std::string_view lines);
// The same reply cut into pieces after the given byte counts (each a
// position in the whole reply), with pauseMs between the pieces.
PeerAction SplitReply(std::string_view lines, std::vector<std::size_t> cuts, int pauseMs);
// Raw bytes exactly as given (no line breaks added), in one piece.
PeerAction RawReply(std::string bytes);
// No reply: the connection is closed, reset, or left open in silence.
PeerAction CloseConnection();
PeerAction ResetConnection();
PeerAction Silence();
// action, followed by the given ending.
PeerAction Then(PeerAction action, PeerAction::Then then);

class FakeSmtpPeer {
 public:
  explicit FakeSmtpPeer(int waitLimitMs = 5000);
  // A peer on ::1 instead of 127.0.0.1.
  struct OnIPv6 {};
  explicit FakeSmtpPeer(OnIPv6, int waitLimitMs = 5000);
  ~FakeSmtpPeer();
  FakeSmtpPeer(const FakeSmtpPeer&) = delete;
  FakeSmtpPeer& operator=(const FakeSmtpPeer&) = delete;

  // "127.0.0.1:PORT" (or "[::1]:PORT"), for the component's Server.
  std::string Server() const;
  std::uint16_t Port() const noexcept { return port_; }

  // The script; set before Start.
  void Greeting(PeerAction action) { greeting_ = std::move(action); }
  // The reaction to the occurrence-th (1-based) command with this verb, or to
  // every one when occurrence is 0. Verbs are compared in upper case; the
  // verb "." with an occurrence names the end of that message (the n-th of
  // the connection) in place of OnMessage's reaction.
  void On(const std::string& verb, PeerAction action, int occurrence = 0);
  // The reaction to the end of the message.
  void OnMessage(PeerAction action) { message_reply_ = std::move(action); }
  // Serves up to count connections in turn (the default is one); the n-th
  // use of a verb is counted per connection.
  void AcceptConnections(int count) { connections_wanted_ = count; }

  // Starts serving one connection.
  void Start();
  // Waits up to ms milliseconds for the session to end (the client closed,
  // the peer closed, or the peer gave up); true when it ended.
  bool WaitDone(int ms = 5000);

  // What happened: "S: line" for every reply line sent, "C: line" for every
  // command line received, "C: ." for the end of a message.
  std::vector<std::string> Transcript() const;
  // The message data as the client meant it (un-stuffed, end marker removed),
  // of the latest message.
  std::string Message() const;
  // The message data as it was on the wire, end marker included.
  std::string RawData() const;
  // Things a well-behaved client must never do (a bare CR or LF, a command
  // line without CR LF, a missing end marker) and waits that ran out.
  std::vector<std::string> Problems() const;
  // Command lines that had arrived before the peer answered the one ahead of
  // them: what a pipelining client sent in one go.
  std::vector<std::string> WaitingLines() const;
  // The number of connections accepted.
  int Connections() const;
  // How often the client waited for the peer before it sent more: the
  // greeting, every command that came after the reply before it, and message
  // data that came after its invitation. The round trips a session took.
  int Turns() const;

 private:
  void Serve();
  void ServeConnection(RawSocket client);
  bool Perform(RawSocket client, const PeerAction& action);
  bool ReadLine(RawSocket client, std::string& line);
  bool ReadMessage(RawSocket client);
  // The chunk of a BDAT command (RFC 3030), read whole; a chunk after the
  // LAST one starts the next message.
  bool ReadChunk(RawSocket client, const std::string& command);
  bool Fill(RawSocket client);
  void Drain(RawSocket client);
  void Record(std::string line);
  void Problem(std::string text);
  const PeerAction& ReactionTo(const std::string& verb, int occurrence) const;
  const PeerAction& MessageReaction(int occurrence) const;

  const int wait_limit_ms_;
  RawSocket listener_ = kNoSocket;
  std::uint16_t port_ = 0;
  bool ipv6_ = false;
  PeerAction greeting_;
  PeerAction message_reply_;
  int connections_wanted_ = 1;
  std::map<std::pair<std::string, int>, PeerAction> rules_;
  std::map<std::string, PeerAction> defaults_;
  std::thread thread_;
  bool stop_ = false;  // guarded by mutex_

  std::string input_;  // received, not yet used (serving thread only)
  bool reset_ = false; // end the connection with a reset (serving thread only)

  mutable std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  int connections_ = 0;
  std::vector<std::string> transcript_;
  std::string message_;
  std::string raw_data_;
  std::vector<std::string> problems_;
  std::vector<std::string> waiting_lines_;
  int turns_ = 0;
  bool chunks_started_new_ = true;
};

}  // namespace smtpqel::testing_support
