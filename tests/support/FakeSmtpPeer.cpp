/*
 * Plays the server side of SMTP sessions on a loopback socket, answering from a table of scripted
 * replies and recording what the client sent. Start() runs Serve() on its own thread, which takes
 * one connection after another. Fill() appends received bytes to input_, the three readers cut
 * lines, messages and chunks from its front, ReactionTo() picks an action and Perform() sends it.
 * The records and the stop and done flags are shared with the test's thread under mutex_. The
 * rules are read without that lock, so On() belongs before Start().
 */
#include "support/FakeSmtpPeer.h"

#include <chrono>
#include <stdexcept>

namespace smtpqel::testing_support {

namespace {

// How often a waiting peer looks at its stop flag.
constexpr int kSliceMs = 20;

// Every line gets a CR LF, the last one included: "250-a\n250 b" becomes "250-a\r\n250 b\r\n". A
// "\n" at the very end of the input would therefore add an empty line to the reply.
std::string WithLineBreaks(std::string_view lines) {
  std::string bytes;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = lines.find('\n', start);
    bytes.append(lines.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    bytes += "\r\n";
    if (end == std::string_view::npos) return bytes;
    start = end + 1;
  }
}

// The verb ends at the first blank or colon and is put in upper case, so "mail from:<a>" gives
// "MAIL". An empty line gives "", the key of the fallback reply, and "." stays ".", the key for
// message replies.
std::string VerbOf(const std::string& line) {
  std::string verb;
  for (char c : line) {
    if (c == ' ' || c == ':') break;
    verb += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  return verb;
}

void Pause(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

PeerAction Reply(std::string_view lines) {
  PeerAction action;
  action.pieces.push_back(WithLineBreaks(lines));
  return action;
}

// The cuts are offsets into the reply with its CR LF already added, in ascending order and within
// its length. "250 ok" cut at 3 goes out as "250", then " ok\r\n" after the pause.
PeerAction SplitReply(std::string_view lines, std::vector<std::size_t> cuts, int pauseMs) {
  const std::string bytes = WithLineBreaks(lines);
  PeerAction action;
  std::size_t start = 0;
  for (std::size_t cut : cuts) {
    action.pieces.push_back(bytes.substr(start, cut - start));
    start = cut;
  }
  action.pieces.push_back(bytes.substr(start));
  action.pauseMs = pauseMs;
  return action;
}

// The bytes go out exactly as given; a caller who wants a line end must include it.
PeerAction RawReply(std::string bytes) {
  PeerAction action;
  action.pieces.push_back(std::move(bytes));
  return action;
}

// Changes only what happens after the pieces are sent, so a reply can still go out before the
// connection ends.
PeerAction Then(PeerAction action, PeerAction::Then then) {
  action.then = then;
  return action;
}

PeerAction CloseConnection() { return Then(PeerAction{}, PeerAction::Then::Close); }
PeerAction ResetConnection() { return Then(PeerAction{}, PeerAction::Then::Reset); }
PeerAction Silence() { return Then(PeerAction{}, PeerAction::Then::Silence); }

// The delegated constructor has already opened the IPv4 listener and filled in the default
// replies; only the listener is swapped here.
FakeSmtpPeer::FakeSmtpPeer(OnIPv6, int waitLimitMs) : FakeSmtpPeer(waitLimitMs) {
  CloseRawSocket(listener_);
  listener_ = ListenOnIPv6Loopback(port_);
  ipv6_ = true;
}

FakeSmtpPeer::FakeSmtpPeer(int waitLimitMs) : wait_limit_ms_(waitLimitMs) {
  listener_ = ListenOnLoopback(port_);
  greeting_ = Reply("220 fake.peer ready");
  message_reply_ = Reply("250 queued");
  defaults_["HELO"] = Reply("250 fake.peer");
  defaults_["EHLO"] = Reply("250 fake.peer");
  defaults_["MAIL"] = Reply("250 sender ok");
  defaults_["RCPT"] = Reply("250 recipient ok");
  defaults_["DATA"] = Reply("354 go ahead");
  defaults_["RSET"] = Reply("250 ok");
  defaults_["BDAT"] = Reply("250 chunk ok");
  defaults_["NOOP"] = Reply("250 ok");
  // Closing after the reply is what ends the command loop in ServeConnection() on a normal QUIT.
  defaults_["QUIT"] = Then(Reply("221 bye"), PeerAction::Then::Close);
  // ReactionTo() falls back to this entry with at(), which would throw if it were missing.
  defaults_[""] = Reply("500 unknown command");
}

FakeSmtpPeer::~FakeSmtpPeer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  // The thread uses the listener, so it must be joined before the socket is closed. It sees stop_
  // at its next look, and a peer never started has nothing to join.
  if (thread_.joinable()) thread_.join();
  CloseRawSocket(listener_);
}

std::string FakeSmtpPeer::Server() const { return (ipv6_ ? "[::1]:" : "127.0.0.1:") + std::to_string(port_); }

// Occurrences count from 1 within a connection; for commands, 0 stands for every occurrence
// without a rule of its own. A second rule for the same pair replaces the first.
void FakeSmtpPeer::On(const std::string& verb, PeerAction action, int occurrence) {
  rules_[{VerbOf(verb), occurrence}] = std::move(action);
}

void FakeSmtpPeer::Start() { thread_ = std::thread([this] { Serve(); }); }

bool FakeSmtpPeer::WaitDone(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return done_changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; });
}

// Returns a copy made under the lock, as the serving thread may still be appending; the other
// accessors do likewise.
std::vector<std::string> FakeSmtpPeer::Transcript() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transcript_;
}

std::string FakeSmtpPeer::Message() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return message_;
}

std::string FakeSmtpPeer::RawData() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return raw_data_;
}

std::vector<std::string> FakeSmtpPeer::Problems() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return problems_;
}

std::vector<std::string> FakeSmtpPeer::WaitingLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_lines_;
}

int FakeSmtpPeer::Connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

// Takes mutex_ itself, as Problem() does. The mutex is not recursive, so neither may be called
// with the lock held.
void FakeSmtpPeer::Record(std::string line) {
  std::lock_guard<std::mutex> lock(mutex_);
  transcript_.push_back(std::move(line));
}

void FakeSmtpPeer::Problem(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  problems_.push_back(std::move(text));
}

// A rule for "." applies to the message of exactly that number in the connection; otherwise
// message_reply_ answers.
const PeerAction& FakeSmtpPeer::MessageReaction(int occurrence) const {
  if (auto it = rules_.find({".", occurrence}); it != rules_.end()) return it->second;
  return message_reply_;
}

// The most specific entry wins: the rule for this occurrence, the rule for all of them, the verb's
// default, then the unknown-command reply.
const PeerAction& FakeSmtpPeer::ReactionTo(const std::string& verb, int occurrence) const {
  if (auto it = rules_.find({verb, occurrence}); it != rules_.end()) return it->second;
  if (auto it = rules_.find({verb, 0}); it != rules_.end()) return it->second;
  if (auto it = defaults_.find(verb); it != defaults_.end()) return it->second;
  return defaults_.at("");
}

void FakeSmtpPeer::Serve() {
  for (int served = 0; served < connections_wanted_; ++served) {
    RawSocket client = kNoSocket;
    // The wait is cut into slices so that the destructor is not held up for the whole limit.
    for (int waited = 0; waited < wait_limit_ms_; waited += kSliceMs) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) break;
      }
      if (listener_ != kNoSocket && WaitReadable(listener_, kSliceMs)) {
        client = Accept(listener_);
        break;
      }
    }
    if (client == kNoSocket) {
      // Only a peer that nobody reached at all reports this; a later connection that never comes
      // just ends the serving.
      if (served == 0) Problem("no connection");
      break;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++connections_;
    }
    // Bytes left over from the previous client must not be read as this one's commands.
    input_.clear();
    reset_ = false;
    ServeConnection(client);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = true;
  done_changed_.notify_all();
}

void FakeSmtpPeer::ServeConnection(RawSocket client) {
  // Local to the connection, so occurrence numbers start again at 1 for each client.
  std::map<std::string, int> seen;
  bool open = Perform(client, greeting_);
  std::string line;
  for (;;) {
    // Must be looked at before ReadLine() takes the line out. A full line already buffered means
    // the client sent it ahead, without waiting for the last reply; any other line counts as a
    // turn.
    const bool waiting = input_.find('\n') != std::string::npos;
    if (!open || !ReadLine(client, line)) break;
    Record("C: " + line);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (waiting) {
        waiting_lines_.push_back(line);
      } else {
        ++turns_;
      }
    }
    const std::string verb = VerbOf(line);
    // RFC 3030: a chunk is read whole before its reply, whatever the reply.
    if (verb == "BDAT" && !ReadChunk(client, line)) break;
    const PeerAction& action = ReactionTo(verb, ++seen[verb]);
    open = Perform(client, action);
    std::string reply;
    // The pieces are joined before the test because a split reply may cut the "354" itself in two.
    for (const std::string& piece : action.pieces) reply += piece;
    const bool invited = reply.compare(0, 3, "354") == 0 || action.opensData;
    if (open && verb == "DATA" && invited && action.then == PeerAction::Then::Continue) {
      // Nothing buffered after the reply to DATA means the client waited for it, which costs
      // another turn.
      if (input_.empty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++turns_;
      }
      open = ReadMessage(client) && Perform(client, MessageReaction(++seen["."]));
    }
  }
  if (reset_) {
    ResetRawSocket(client);
  } else {
    CloseRawSocket(client);
  }
}

// Sends the action's pieces and records the reply lines; false when the
// connection is over afterwards (closed, reset, silent or broken).
bool FakeSmtpPeer::Perform(RawSocket client, const PeerAction& action) {
  Pause(action.delayMs);
  // Only pieces sent in full are recorded, and they are joined first so that a split reply still
  // shows as whole lines.
  std::string sent;
  bool ok = true;
  for (std::size_t i = 0; i < action.pieces.size() && ok; ++i) {
    if (i > 0) Pause(action.pauseMs);
    ok = SendAll(client, action.pieces[i]);
    if (ok) sent += action.pieces[i];
  }
  std::size_t start = 0;
  while (start < sent.size()) {
    const std::size_t end = sent.find("\r\n", start);
    Record("S: " + sent.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? sent.size() : end + 2;
  }
  if (!ok) return false;
  switch (action.then) {
    case PeerAction::Then::Continue:
      return true;
    case PeerAction::Then::Close:
      return false;
    case PeerAction::Then::Reset:
      reset_ = true;  // ServeConnection closes the socket with a reset
      return false;
    case PeerAction::Then::Silence:
      // Keeps reading so that the client sees an open connection that never answers, until it
      // closes, the peer stops or the wait limit passes with no bytes.
      Drain(client);
      return false;
  }
  return false;
}

// Waits for more bytes from the client within the wait limit; false when the
// client closed, the peer is stopping or the wait ran out.
bool FakeSmtpPeer::Fill(RawSocket client) {
  // The limit is counted in whole slices: 50 ms gives three rounds of 20 ms, and each call starts
  // the count afresh.
  for (int waited = 0; waited < wait_limit_ms_; waited += kSliceMs) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return false;
    }
    if (!WaitReadable(client, kSliceMs)) continue;
    char buffer[64 * 1024];
    const int n = Receive(client, buffer, sizeof buffer);
    // A closed connection is no problem in itself; the callers report one if it cut something
    // short.
    if (n <= 0) return false;
    input_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  Problem("timed out waiting for the client");
  return false;
}

bool FakeSmtpPeer::ReadLine(RawSocket client, std::string& line) {
  for (;;) {
    const std::size_t end = input_.find('\n');
    if (end != std::string::npos) {
      line = input_.substr(0, end);
      input_.erase(0, end + 1);
      // A bare LF is noted but still ends the line, so the session goes on and the test finds the
      // fault in Problems().
      if (line.empty() || line.back() != '\r') {
        Problem("command line ended by a bare LF: " + line);
      } else {
        line.pop_back();
      }
      if (line.find('\r') != std::string::npos) Problem("bare CR in a command line: " + line);
      return true;
    }
    if (!Fill(client)) {
      if (!input_.empty()) Problem("unfinished command line: " + input_);
      return false;
    }
  }
}

bool FakeSmtpPeer::ReadMessage(RawSocket client) {
  // The data starts as if CR LF had just been sent, so a first line "." ends it.
  std::size_t end;
  for (;;) {
    // Position end in the marked text is also the length of the data with its last CR LF. For
    // "Hi\r\n.\r\n" it is 4, and 7 bytes are taken; for ".\r\n" alone it is 0, an empty message.
    const std::string marked = "\r\n" + input_;
    end = marked.find("\r\n.\r\n");
    if (end != std::string::npos) break;
    if (!Fill(client)) {
      Problem("no end marker after " + std::to_string(input_.size()) + " bytes of data");
      return false;
    }
  }
  // end is a position in "\r\n" + input_: the data proper is input_[0, end).
  const std::string raw = input_.substr(0, end + 3);
  input_.erase(0, end + 3);
  std::string message;
  std::size_t start = 0;
  const std::size_t dataEnd = end;  // without the final ".\r\n"
  while (start < dataEnd) {
    std::size_t lineEnd = raw.find("\r\n", start);
    if (lineEnd == std::string::npos || lineEnd > dataEnd) lineEnd = dataEnd;
    std::string_view text(raw.data() + start, lineEnd - start);
    if (text.find_first_of("\r\n") != std::string_view::npos) Problem("bare CR or LF in the message data");
    // Undoes the client's dot stuffing: "..x" is stored as ".x" in message_, while raw_data_ keeps
    // both dots.
    if (!text.empty() && text.front() == '.') text.remove_prefix(1);
    message.append(text);
    message += "\r\n";
    start = lineEnd + 2;
  }
  Record("C: .");
  std::lock_guard<std::mutex> lock(mutex_);
  raw_data_ = raw;
  message_ = message;
  return true;
}

bool FakeSmtpPeer::ReadChunk(RawSocket client, const std::string& command) {
  // "BDAT <size>" with an optional " LAST".
  const std::size_t sizeStart = command.find(' ');
  std::size_t size = 0;
  try {
    // stoull() stops at the blank before LAST, so "BDAT 5 LAST" gives 5. It throws when there are
    // no digits or the number is too large.
    size = sizeStart == std::string::npos ? 0 : std::stoull(command.substr(sizeStart + 1));
  } catch (const std::exception&) {
    Problem("BDAT without a size: " + command);
    return false;
  }
  while (input_.size() < size) {
    if (!Fill(client)) {
      Problem("BDAT chunk ended after " + std::to_string(input_.size()) + " of " + std::to_string(size) + " bytes");
      return false;
    }
  }
  const std::string chunk = input_.substr(0, size);
  input_.erase(0, size);
  std::lock_guard<std::mutex> lock(mutex_);
  // Set by the previous chunk when it carried LAST: this one then begins a new message instead of
  // adding to the old. Chunks carry no dot stuffing, so both records get the same bytes.
  if (chunks_started_new_) {
    raw_data_.clear();
    message_.clear();
  }
  raw_data_ += chunk;
  message_ += chunk;
  chunks_started_new_ = command.find(" LAST") != std::string::npos;
  return true;
}

int FakeSmtpPeer::Turns() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return turns_;
}

void FakeSmtpPeer::Drain(RawSocket client) {
  while (Fill(client)) input_.clear();
}

}  // namespace smtpqel::testing_support
