// Broken and hostile servers: at every step of the dialogue (greeting, HELO,
// MAIL, the first and the second RCPT, DATA, the reply to the message, QUIT)
// the scripted peer misbehaves in each way of a fixed list, one case per pair.
//
// A case that must fail ends with a failed Send of the right error class,
// within its bound (a close or a reset never waits out the countdown; only a
// silent peer, or a multi-line reply whose last line never comes, runs into
// it), with the socket closed, no descriptor left open, nothing sent after the
// failing step, and a log whose last line names the failure. The cases that
// must succeed (a reply one byte at a time, a reply that arrives before its
// command) deliver the message intact.
//
// The program prints "N cases, N passed" at its end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#ifdef __linux__
#include <filesystem>
#endif

#include "support/FakeSmtpPeer.h"
#include "smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

enum class Step { Greeting, Helo, Mail, Rcpt1, Rcpt2, Data, Message, Quit };
enum class Fault {
  Close,             // orderly close instead of the reply
  Reset,             // RST (SO_LINGER 0) instead of the reply
  Silence,           // keeps the connection open and says nothing
  OneByteAtATime,    // the right reply, one byte per packet
  Transient,         // a 4xx reply
  Permanent,         // a 5xx reply
  UnfinishedReply,   // a multi-line reply whose last line never comes
  NoCode,            // a line that does not begin with three digits
  NulBytes,          // NUL bytes where the code should be
  HugeLine,          // a line of 100 KiB
  Endless,           // 10 MiB without a line break
  Early,             // the reply glued to the one before, ahead of its command
  MultiLineSuccess,  // the right code in a reply of two lines
  MultiLineTransient,  // a 4xx reply of two lines
  MultiLinePermanent,  // a 5xx reply of two lines
  MixedCodes,        // a reply whose second line carries another code
  StrayInvitation,   // 354, which only DATA may get
};

constexpr Step kSteps[] = {Step::Greeting, Step::Helo, Step::Mail,    Step::Rcpt1,
                           Step::Rcpt2,    Step::Data, Step::Message, Step::Quit};
constexpr Fault kFaults[] = {Fault::Close,     Fault::Reset,           Fault::Silence, Fault::OneByteAtATime,
                             Fault::Transient, Fault::Permanent,       Fault::UnfinishedReply,
                             Fault::NoCode,    Fault::NulBytes,        Fault::HugeLine,
                             Fault::Endless,   Fault::Early,           Fault::MultiLineSuccess,
                             Fault::MultiLineTransient, Fault::MultiLinePermanent, Fault::MixedCodes,
                             Fault::StrayInvitation};

const char* NameOf(Step step) {
  switch (step) {
    case Step::Greeting: return "Greeting";
    case Step::Helo: return "Helo";
    case Step::Mail: return "Mail";
    case Step::Rcpt1: return "FirstRcpt";
    case Step::Rcpt2: return "SecondRcpt";
    case Step::Data: return "Data";
    case Step::Message: return "AfterMessage";
    case Step::Quit: return "Quit";
  }
  return "?";
}

const char* NameOf(Fault fault) {
  switch (fault) {
    case Fault::Close: return "Close";
    case Fault::Reset: return "Reset";
    case Fault::Silence: return "Silence";
    case Fault::OneByteAtATime: return "OneByteAtATime";
    case Fault::Transient: return "Transient4xx";
    case Fault::Permanent: return "Permanent5xx";
    case Fault::UnfinishedReply: return "UnfinishedMultiLine";
    case Fault::NoCode: return "NoCode";
    case Fault::NulBytes: return "NulBytes";
    case Fault::HugeLine: return "Line100KiB";
    case Fault::Endless: return "TenMiBNoLineBreak";
    case Fault::Early: return "AnswerBeforeCommand";
    case Fault::MultiLineSuccess: return "MultiLineSuccess";
    case Fault::MultiLineTransient: return "MultiLine4xx";
    case Fault::MultiLinePermanent: return "MultiLine5xx";
    case Fault::MixedCodes: return "MixedCodes";
    case Fault::StrayInvitation: return "Stray354";
  }
  return "?";
}

// The reply a well-behaved server gives at each step.
std::string GoodReply(Step step) {
  switch (step) {
    case Step::Greeting: return "220 hostile.peer ready";
    case Step::Helo: return "250 hostile.peer";
    case Step::Mail: return "250 sender ok";
    case Step::Rcpt1:
    case Step::Rcpt2: return "250 recipient ok";
    case Step::Data: return "354 go ahead";
    case Step::Message: return "250 queued";
    case Step::Quit: return "221 bye";
  }
  return "";
}

// The command line the client sends at each step ("" for the greeting, "."
// for the end of the message).
std::string CommandOf(Step step) {
  switch (step) {
    case Step::Greeting: return "";
    case Step::Helo: return "HELO site";
    case Step::Mail: return "MAIL FROM:<ann@site>";
    case Step::Rcpt1: return "RCPT TO:<b1@y>";
    case Step::Rcpt2: return "RCPT TO:<b2@y>";
    case Step::Data: return "DATA";
    case Step::Message: return ".";
    case Step::Quit: return "QUIT";
  }
  return "";
}

// The client's lines of a whole session up to and including the given step.
std::vector<std::string> ClientLinesThrough(Step last) {
  std::vector<std::string> lines;
  for (Step step : {Step::Helo, Step::Mail, Step::Rcpt1, Step::Rcpt2, Step::Data, Step::Message, Step::Quit}) {
    if (static_cast<int>(step) > static_cast<int>(last)) break;
    lines.push_back("C: " + CommandOf(step));
  }
  return lines;
}

const std::string kTooLong = "Reply too long: more than " + std::to_string(TReplyReader::kMaxReplyBytes) + " bytes";

struct Expected {
  std::string error;          // "" for a session that must succeed
  std::vector<std::string> messages;  // the exception's message is one of these (any when empty)
  int timeOut;                // the component's TimeOut for the case, in seconds
  double boundSeconds;        // the session ends within this
};

Expected ExpectedFor(Step step, Fault fault) {
  // Cases that must not run into the countdown get a long one, so that a
  // session that waits it out shows as a broken bound.
  constexpr int kLong = 10;
  constexpr double kQuick = 3.0;
  switch (fault) {
    case Fault::Close: return {"ESocketError", {"Connection closed by the server"}, kLong, kQuick};
    case Fault::Reset: return {"ESocketError", {"Winsock Error", "Connection closed by the server"}, kLong, kQuick};
    case Fault::Silence:
    case Fault::UnfinishedReply: return {"ETimedOutError", {"Operation timed out"}, 1, 1 + kQuick};
    case Fault::OneByteAtATime:
    case Fault::Early: return {"", {}, kLong, kQuick};
    case Fault::Transient: return {"EMailError", {" try again later"}, kLong, kQuick};
    case Fault::Permanent: return {"EMailError", {" refused"}, kLong, kQuick};
    case Fault::NoCode: return {"EMailError", {"hello, this is not a reply"}, kLong, kQuick};
    case Fault::NulBytes: return {"EMailError", {std::string("2\0\0 zero", 8)}, kLong, kQuick};
    case Fault::HugeLine:
    case Fault::Endless: return {"EMailError", {kTooLong}, kLong, kQuick};
    // Every line of a reply is read before it is judged, and then by the
    // codes its own command may get.
    case Fault::MultiLineSuccess: return {"", {}, kLong, kQuick};
    case Fault::MultiLineTransient: return {"EMailError", {" 4.3.0 try again later"}, kLong, kQuick};
    case Fault::MultiLinePermanent: return {"EMailError", {" 5.7.1 refused"}, kLong, kQuick};
    case Fault::MixedCodes: return {"EMailError", {}, kLong, kQuick};
    case Fault::StrayInvitation:
      if (step == Step::Data) return {"", {}, kLong, kQuick};
      return {"EMailError", {" go on"}, kLong, kQuick};
  }
  return {};
}

PeerAction OneByteAtATime(const std::string& lines) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < lines.size() + 2; ++i) cuts.push_back(i);  // +2: the CR LF
  return SplitReply(lines, cuts, 2);
}

// The faulty reaction for the step (every fault except Early).
PeerAction FaultyReaction(Step step, Fault fault) {
  const std::string good = GoodReply(step);
  const std::string code = good.substr(0, 3);
  switch (fault) {
    case Fault::Close: return CloseConnection();
    case Fault::Reset: return ResetConnection();
    case Fault::Silence: return Silence();
    case Fault::OneByteAtATime: {
      PeerAction action = OneByteAtATime(good);
      if (step == Step::Quit) action.then = PeerAction::Then::Close;
      return action;
    }
    case Fault::Transient: return Reply(step == Step::Greeting ? "421 try again later" : "451 try again later");
    case Fault::Permanent: return Reply("554 refused");
    case Fault::UnfinishedReply:
      return Then(RawReply(code + "-first line\r\n" + code + "-second line\r\n"), PeerAction::Then::Silence);
    case Fault::NoCode: return RawReply("hello, this is not a reply\r\n");
    case Fault::NulBytes: return RawReply(std::string("2\0\0 zero\r\n", 10));
    case Fault::HugeLine: return RawReply(code + " " + std::string(100 * 1024, 'x') + "\r\n");
    case Fault::Endless: return RawReply(std::string(10 * 1024 * 1024, 'A'));
    case Fault::Early: break;
    case Fault::MultiLineSuccess: {
      PeerAction action = Reply(code + "-first line\n" + good);
      if (step == Step::Quit) action.then = PeerAction::Then::Close;
      return action;
    }
    case Fault::MultiLineTransient: {
      const std::string transient = step == Step::Greeting ? "421" : "451";
      return Reply(transient + "-4.3.0 busy\n" + transient + " 4.3.0 try again later");
    }
    case Fault::MultiLinePermanent: return Reply("554-5.7.1 first line\n554 5.7.1 refused");
    // Not the step's own code first: a reply that starts "354" would open the
    // peer's message data.
    case Fault::MixedCodes:
      return Reply(step == Step::Greeting ? "220-first line\n554 second line" : "250-first line\n550 second line");
    case Fault::StrayInvitation: return Reply("354 go on");
  }
  return Reply(good);
}

// The peer's reaction at a step, whichever it is.
void React(FakeSmtpPeer& peer, Step step, PeerAction action) {
  switch (step) {
    case Step::Greeting: peer.Greeting(std::move(action)); break;
    case Step::Helo: peer.On("HELO", std::move(action)); break;
    case Step::Mail: peer.On("MAIL", std::move(action)); break;
    case Step::Rcpt1: peer.On("RCPT", std::move(action), 1); break;
    case Step::Rcpt2: peer.On("RCPT", std::move(action), 2); break;
    case Step::Data: peer.On("DATA", std::move(action)); break;
    case Step::Message: peer.OnMessage(std::move(action)); break;
    case Step::Quit: peer.On("QUIT", std::move(action)); break;
  }
}

// An answer before its command: the step's reply carries the next step's
// reply in the same packet, and the next command then gets nothing more. After
// QUIT an unasked-for reply follows the 221 and the connection closes.
void ScriptEarlyAnswer(FakeSmtpPeer& peer, Step step) {
  const std::string both = GoodReply(step) + "\r\n" +
                           (step == Step::Quit ? std::string("250 unasked for")
                                               : GoodReply(static_cast<Step>(static_cast<int>(step) + 1))) +
                           "\r\n";
  PeerAction glued = RawReply(both);
  if (step == Step::Quit) glued.then = PeerAction::Then::Close;
  React(peer, step, glued);
  if (step == Step::Quit) return;
  const Step next = static_cast<Step>(static_cast<int>(step) + 1);
  PeerAction nothing;
  if (next == Step::Data) nothing.opensData = true;  // its 354 already went out
  if (next == Step::Quit) nothing.then = PeerAction::Then::Close;
  React(peer, next, nothing);
}

// A component whose socket the test can see.
class ProbedSmtp : public TSMTP {
 public:
  bool SocketOpen() const { return FSocket != platform::kInvalidSocket; }
};

int OpenDescriptors() {
#ifdef __linux__
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
#else
  return 0;  // the Windows build checks the socket and the peer's view of the end instead
#endif
}

struct Case {
  Step step;
  Fault fault;
};

// Whether the client says QUIT after the case's failure: the connection is
// still there, the failure was not QUIT's own, and a silent peer does not
// record what it drains.
bool QuitFollows(const Case& c) {
  switch (c.fault) {
    case Fault::Close:
    case Fault::Reset:
    case Fault::Silence:
    case Fault::UnfinishedReply:
      return false;
    case Fault::HugeLine:
    case Fault::Endless:
      // The peer takes a reply that starts with "354" as its invitation, and
      // the QUIT as a line of the message.
      return c.step != Step::Quit && c.step != Step::Data;
    default:
      return c.step != Step::Quit;
  }
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (Step step : kSteps)
    for (Fault fault : kFaults) cases.push_back({step, fault});
  return cases;
}

// Counts the cases of this suite and prints the summary line at the end.
class Summary : public testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const testing::TestInfo& info) override {
    if (info.value_param() == nullptr) return;
    ++cases_;
    if (info.result()->Passed()) ++passed_;
  }
  void OnTestProgramEnd(const testing::UnitTest&) override {
    std::printf("%d cases, %d passed\n", cases_, passed_);
    std::fflush(stdout);
  }

 private:
  int cases_ = 0;
  int passed_ = 0;
};

[[maybe_unused]] const bool kSummaryInstalled = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new Summary);
  return true;
}();

class HostileServer : public testing::TestWithParam<Case> {};

TEST_P(HostileServer, FailsCleanlyOrDelivers) {
  const Case c = GetParam();
  const Expected expected = ExpectedFor(c.step, c.fault);
  // The thread's first component opens the thread's wake-up descriptor, which
  // lives as long as the thread: open it before counting.
  { TSMTP first; }
  const int descriptorsBefore = OpenDescriptors();
  {
    FakeSmtpPeer peer;
    if (c.fault == Fault::Early) {
      ScriptEarlyAnswer(peer, c.step);
    } else {
      React(peer, c.step, FaultyReaction(c.step, c.fault));
    }

    ProbedSmtp smtp;
    smtp.SetServer(peer.Server());
    smtp.SetTimeOut(expected.timeOut);
    smtp.SetFrom("ann@site");
    smtp.SetRecipient("b1@y;b2@y");
    smtp.SetSubject("hostile");
    smtp.Body().Add("hostile body line");
    smtp.Body().Add(".a line that starts with a dot");

    peer.Start();
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = RunSend(smtp);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(peer.WaitDone(10000)) << "the peer never saw the connection end";

    EXPECT_LE(seconds, expected.boundSeconds) << "the session took too long";
    EXPECT_FALSE(smtp.SocketOpen()) << "the socket is still open after Send";
    ASSERT_GT(smtp.Log().Count(), 0u);
    const std::string lastLogLine(smtp.Log()[smtp.Log().Count() - 1]);

    std::vector<std::string> clientLines;
    for (const std::string& line : peer.Transcript())
      if (line.compare(0, 3, "C: ") == 0) clientLines.push_back(line);

    EXPECT_EQ(outcome.error, expected.error) << "message: " << outcome.message;
    if (expected.error.empty()) {
      EXPECT_EQ(clientLines, ClientLinesThrough(Step::Quit));
      EXPECT_EQ(peer.Message().find("\r\nhostile body line\r\n.a line that starts with a dot\r\n") !=
                    std::string::npos,
                true)
          << peer.Message();
      EXPECT_EQ(peer.Problems(), std::vector<std::string>{});
      EXPECT_EQ(lastLogLine, "221 bye");
    } else {
      if (!expected.messages.empty()) {
        bool known = false;
        for (const std::string& m : expected.messages) known = known || outcome.message == m;
        EXPECT_TRUE(known) << "unexpected message: " << outcome.message;
      }
      EXPECT_EQ(lastLogLine, "Error: " + outcome.message);
      // Nothing goes out after the step that failed but the QUIT of a
      // connection that can still carry one.
      std::vector<std::string> expectedLines = ClientLinesThrough(c.step);
      if (QuitFollows(c)) expectedLines.push_back("C: QUIT");
      // A peer still pushing 10 MiB may be reset before it reads the QUIT.
      if (c.fault == Fault::Endless && clientLines.size() + 1 == expectedLines.size()) expectedLines.pop_back();
      EXPECT_EQ(clientLines, expectedLines);
    }
  }
  EXPECT_EQ(OpenDescriptors(), descriptorsBefore) << "a descriptor was left open";
}

INSTANTIATE_TEST_SUITE_P(EveryStepAndFault, HostileServer, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(NameOf(info.param.step)) + "_" + NameOf(info.param.fault);
                         });

}  // namespace
}  // namespace smtpqel::testing_support
