// Faults a careless SMTP client has and this one does not, each shown by a
// session against the scripted peer.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

using Lines = std::vector<std::string>;

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The message lines after the header block's blank line.
std::string BodyOf(const std::string& message) {
  const std::size_t blank = message.find("\r\n\r\n");
  return blank == std::string::npos ? std::string() : message.substr(blank + 4);
}

// --- DATA transparency and line breaks --------------------------------------

TEST_F(SessionTest, BodyItemsWithDotsAndLineBreaksArriveIntact) {
  const struct {
    const char* name;
    Lines body;
    std::string wireBody;   // as sent, after the header block's blank line
    std::string received;   // as the server takes it, un-stuffed
  } cases[] = {
      {"end marker inside an item", {"before", "\r\n.\r\n", "after"},
       "before\r\n\r\n..\r\n\r\nafter\r\n.\r\n", "before\r\n\r\n.\r\n\r\nafter\r\n"},
      {"bare line feeds", {"\n.\n"}, "\r\n..\r\n\r\n.\r\n", "\r\n.\r\n\r\n"},
      {"a line of a single dot", {"one", ".", "two"}, "one\r\n..\r\ntwo\r\n.\r\n", "one\r\n.\r\ntwo\r\n"},
      {"leading dots", {"..x", ".y"}, "...x\r\n..y\r\n.\r\n", "..x\r\n.y\r\n"},
      {"smuggled commands", {"hi\r\n.\r\nMAIL FROM:<x@evil>\r\nRCPT TO:<y@victim>"},
       "hi\r\n..\r\nMAIL FROM:<x@evil>\r\nRCPT TO:<y@victim>\r\n.\r\n",
       "hi\r\n.\r\nMAIL FROM:<x@evil>\r\nRCPT TO:<y@victim>\r\n"},
      {"lone carriage returns", {"a\rb\r"}, "a\r\nb\r\n\r\n.\r\n", "a\r\nb\r\n\r\n"},
      {"empty body", {}, ".\r\n", ""},
  };
  for (const auto& c : cases) {
    FakeSmtpPeer local;
    smtp.SetServer(local.Server());
    TStringList body;
    for (const std::string& item : c.body) body.Add(item);
    smtp.SetBody(body);
    local.Start();
    EXPECT_EQ(RunSend(smtp), Outcome{}) << c.name;
    ASSERT_TRUE(local.WaitDone());
    EXPECT_EQ(BodyOf(local.RawData()), c.wireBody) << c.name;
    EXPECT_EQ(BodyOf(local.Message()), c.received) << c.name;
    EXPECT_TRUE(local.Problems().empty()) << c.name << ": " << testing::PrintToString(local.Problems());
    // The session went on normally after the message: QUIT was a command.
    EXPECT_EQ(local.Transcript().back(), "S: 221 bye") << c.name;
  }
}

TEST_F(SessionTest, ABodyLargerThanEveryBufferArrivesWhole) {
  // About 6 MiB: many times the gathering buffer, the receive buffer and the
  // socket's own buffers, with dot lines and line breaks inside items.
  TStringList body;
  std::string expected;
  for (int i = 0; i < 120000; ++i) {
    const std::string item = i % 7 == 0   ? "."
                             : i % 5 == 0 ? ".starts with a dot " + std::to_string(i)
                             : i % 3 == 0 ? "two\nlines " + std::to_string(i)
                                          : std::string(90, static_cast<char>('a' + i % 26));
    body.Add(item);
    if (item == ".") {
      expected += ".\r\n";
    } else if (i % 3 == 0 && i % 5 != 0) {
      expected += "two\r\nlines " + std::to_string(i) + "\r\n";
    } else {
      expected += item + "\r\n";
    }
  }
  smtp.SetBody(body);
  // The peer un-stuffs 6 MiB under the sanitizers, beside other tests: a
  // write may wait for it longer than the fixture's two seconds.
  smtp.SetTimeOut(60);
  EXPECT_EQ(Run(), Outcome{});
  ASSERT_GT(expected.size(), 5u << 20);
  EXPECT_EQ(BodyOf(peer.Message()), expected);
  EXPECT_TRUE(peer.Problems().empty()) << testing::PrintToString(peer.Problems());
}

// --- Header and command injection -------------------------------------------

// One session of a fresh component with one property set to value, against a
// peer that must see no connection; log receives the component's log.
Outcome SendRefusedBeforeConnecting(void (TSMTP::*set)(std::string), const std::string& value, Lines& log) {
  FakeSmtpPeer local(300);
  TSMTP fresh;
  AimAt(fresh, local);
  (fresh.*set)(value);
  local.Start();
  const Outcome outcome = RunSend(fresh);
  EXPECT_TRUE(local.WaitDone());
  EXPECT_EQ(local.Connections(), 0) << "nothing may reach the server: " << testing::PrintToString(value);
  log = LinesOf(fresh.Log());
  return outcome;
}

TEST_F(SessionTest, LineBreaksInHeaderValuesAreRefusedBeforeConnecting) {
  const struct {
    const char* property;
    void (TSMTP::*set)(std::string);
    std::string value;
  } cases[] = {
      {"From", &TSMTP::SetFrom, "ann@site\r\nRCPT TO:<victim@x>"},
      {"From", &TSMTP::SetFrom, "Ann\nBcc: victim@x|ann@site"},
      {"Recipient", &TSMTP::SetRecipient, "b@y>\r\nDATA"},
      {"Recipient", &TSMTP::SetRecipient, "Bob\r|b@y"},
      {"CC", &TSMTP::SetCC, "c@z\n"},
      {"BCC", &TSMTP::SetBCC, std::string("d@w\0x", 5)},
      {"Subject", &TSMTP::SetSubject, "Hi\r\nBcc: victim@x"},
      {"Subject", &TSMTP::SetSubject, std::string("nul\0", 4)},
  };
  for (const auto& c : cases) {
    Lines log;
    const Outcome outcome = SendRefusedBeforeConnecting(c.set, c.value, log);
    EXPECT_EQ(outcome, (Outcome{"EMailError", std::string(c.property) + " holds a line break or a NUL character; nothing was sent"}))
        << testing::PrintToString(c.value);
    EXPECT_EQ(log, Lines{"Error: " + outcome.message});
  }
}

TEST_F(SessionTest, AddressesThatWouldChangeTheEnvelopeAreRefusedBeforeConnecting) {
  const struct {
    void (TSMTP::*set)(std::string);
    std::string value;
    std::string message;
  } cases[] = {
      {&TSMTP::SetRecipient, "x@y> NOTIFY=NEVER", "Recipient entry 'x@y> NOTIFY=NEVER' is not a valid address"},
      {&TSMTP::SetRecipient, "a@x, <b@y", "Recipient entry '<b@y' is not a valid address"},
      {&TSMTP::SetCC, "Bob|b y@z", "Recipient entry 'Bob|b y@z' is not a valid address"},
      {&TSMTP::SetBCC, "ok@x; Dee|", "Recipient entry 'Dee|' is not a valid address"},
      {&TSMTP::SetBCC, "tab\t@x", "Recipient entry 'tab\t@x' is not a valid address"},
      {&TSMTP::SetRecipient, "esc\x1B@x", "Recipient entry 'esc\x1B@x' is not a valid address"},
      {&TSMTP::SetRecipient, "del\x7F@x", "Recipient entry 'del\x7F@x' is not a valid address"},
      {&TSMTP::SetFrom, "ann@site> SIZE=1", "Sender entry 'ann@site> SIZE=1' is not a valid address"},
      {&TSMTP::SetFrom, "Ann|ann @site", "Sender entry 'Ann|ann @site' is not a valid address"},
  };
  for (const auto& c : cases) {
    Lines log;
    EXPECT_EQ(SendRefusedBeforeConnecting(c.set, c.value, log), (Outcome{"EMailError", c.message}))
        << testing::PrintToString(c.value);
  }
}

// A quoted local part (RFC 5321 4.1.2) goes out as written: its blanks,
// brackets, commas and bars are inside the quotes and split nothing.
TEST_F(SessionTest, QuotedLocalPartsGoOutQuotedAndWhole) {
  smtp.SetRecipient("\"john smith\"@example.com, \"a>b\"@example.com");
  smtp.SetCC("\"c,d;e\"@example.com; Bob|\"b b\"@y");
  smtp.SetBCC("|\"f|g\"@example.com");
  EXPECT_EQ(Run(), Outcome{});
  const Lines transcript = peer.Transcript();
  Lines recipients;
  for (const std::string& line : transcript)
    if (line.rfind("C: RCPT TO:", 0) == 0) recipients.push_back(line);
  EXPECT_EQ(recipients, (Lines{"C: RCPT TO:<\"john smith\"@example.com>", "C: RCPT TO:<\"a>b\"@example.com>",
                               "C: RCPT TO:<\"c,d;e\"@example.com>", "C: RCPT TO:<\"b b\"@y>",
                               "C: RCPT TO:<\"f|g\"@example.com>"}));
}

TEST_F(SessionTest, AQuotedLocalPartStillKeepsControlBytesAndStrayTextOut) {
  const struct {
    std::string value;
    std::string message;
  } cases[] = {
      {"\"a\x1B\"@x", "Recipient entry '\"a\x1B\"@x' is not a valid address"},
      {"\"a b@x", "Recipient entry '\"a b@x' is not a valid address"},
      {"\"a\"@x> NOTIFY=NEVER", "Recipient entry '\"a\"@x> NOTIFY=NEVER' is not a valid address"},
      {"\"a\"b@x", "Recipient entry '\"a\"b@x' is not a valid address"},
      {"\"a\"@", "Recipient entry '\"a\"@' is not a valid address"},
      {"\"a\\\"@x", "Recipient entry '\"a\\\"@x' is not a valid address"},
  };
  for (const auto& c : cases) {
    Lines log;
    EXPECT_EQ(SendRefusedBeforeConnecting(&TSMTP::SetRecipient, c.value, log), (Outcome{"EMailError", c.message}))
        << testing::PrintToString(c.value);
  }
}

TEST_F(SessionTest, BlanksAroundEntriesLeaveTheHeadersToo) {
  smtp.SetFrom("  Ann|ann@site ");
  smtp.SetRecipient(" a@x ,\tBob|b@y\t");
  smtp.SetCC(" c@z ");
  EXPECT_EQ(Run(), Outcome{});
  const std::string message = peer.Message();
  EXPECT_EQ(message.rfind("From:     Ann <ann@site>\r\n", 0), 0u) << message;
  EXPECT_NE(message.find("\r\nTo:       <a@x>,Bob <b@y>\r\nCC:       <c@z>\r\n"), std::string::npos) << message;
}

// --- A closed or reset connection --------------------------------------------

#ifdef _WIN32
// Wine's sockets report a peer's reset as an orderly close.
constexpr const char* kResetText = "Connection closed by the server";
#else
constexpr const char* kResetText = "Winsock Error";
#endif

TEST_F(SessionTest, AClosedOrResetConnectionFailsAtOnce) {
  // With a two-second countdown, waiting for a close would end as a time-out:
  // the socket error shows that the close itself ended the wait.
  const struct {
    const char* step;
    PeerAction action;
    Outcome outcome;
  } cases[] = {
      {"", CloseConnection(), {"ESocketError", "Connection closed by the server"}},
      {"HELO", CloseConnection(), {"ESocketError", "Connection closed by the server"}},
      {"RCPT", CloseConnection(), {"ESocketError", "Connection closed by the server"}},
      {"QUIT", CloseConnection(), {"ESocketError", "Connection closed by the server"}},
      {"MAIL", ResetConnection(), {"ESocketError", kResetText}},
      {"", ResetConnection(), {"ESocketError", kResetText}},
  };
  for (const auto& c : cases) {
    FakeSmtpPeer local;
    smtp.SetServer(local.Server());
    if (std::string(c.step).empty()) {
      local.Greeting(c.action);
    } else {
      local.On(c.step, c.action);
    }
    local.Start();
    EXPECT_EQ(RunSend(smtp), c.outcome) << "closed at " << c.step;
    ASSERT_TRUE(local.WaitDone());
    EXPECT_EQ(LinesOf(smtp.Log()).back(), "Error: " + c.outcome.message);
  }
}

TEST_F(SessionTest, AConnectionClosedDuringTheMessageIsASocketError) {
  // The lines that follow the close may provoke a reset before the close is
  // seen, so either socket error may come first; a time-out may not.
  peer.On("DATA", Then(Reply("354 go"), PeerAction::Then::Close));
  smtp.Body().Add("text");
  const Outcome outcome = Run();
  EXPECT_EQ(outcome.error, "ESocketError");
  EXPECT_TRUE(outcome.message == "Connection closed by the server" || outcome.message == "Winsock Error")
      << outcome.message;
}

TEST_F(SessionTest, AServerThatSaysWhyItClosesIsHeard) {
  peer.On("MAIL", Then(Reply("421 shutting down"), PeerAction::Then::Close));
  EXPECT_EQ(Run(), (Outcome{"EMailError", " shutting down"}));
}

TEST_F(SessionTest, ASilentServerStillTimesOut) {
  smtp.SetTimeOut(1);
  peer.On("HELO", Silence());
  EXPECT_EQ(Run(), (Outcome{"ETimedOutError", "Operation timed out"}));
}

// A component whose countdown runs out at the very moment a step finished: a
// reply arrived whole, or the last byte of a write went out. The step is done,
// so the session goes on; a failure here would report a delivered message as
// lost, and a retry would send it twice.
class CountdownAtStepEnd : public TSMTP {
 public:
  int fired = 0;
  int armedSteps = 1000;  // how many step ends still make the timer fire

 protected:
  void StepFinished() override {
    if (armedSteps-- <= 0) return;
    FCountdown = 1;
    TimerTick();  // the tick that ends the countdown, as if it came now
    ++fired;
  }
};

TEST(StepEnd, AFinishedReplyOrWriteWinsOverATimeOutThatFiredMeanwhile) {
  FakeSmtpPeer peer;
  CountdownAtStepEnd smtp;
  AimAt(smtp, peer);
  smtp.Body().Add("delivered once");
  peer.Start();
  EXPECT_EQ(RunSend(smtp), Outcome{});
  ASSERT_TRUE(peer.WaitDone());
  EXPECT_EQ(peer.Message().find("delivered once"), peer.Message().find("delivered"));
  EXPECT_NE(peer.Message().find("delivered once"), std::string::npos);
  EXPECT_GT(smtp.fired, 10);  // every reply and every write of the session
}

// --- Replies with no text, and lines without a code ---------------------------

TEST_F(SessionTest, BareCodesAreWholeRepliesAndCodelessLinesAreErrors) {
  const struct {
    const char* greeting;
    const char* helo;
    Outcome outcome;
  } cases[] = {
      {"220", "250", {}},
      {"220 ", "250 ", {}},
      {"220-\n220", "250", {}},
      {"hello there", "250", {"EMailError", "hello there"}},
      {"220 ok", "25O ok", {"EMailError", "25O ok"}},
      {"220 ok", "", {"EMailError", ""}},
  };
  for (const auto& c : cases) {
    FakeSmtpPeer local;
    smtp.SetServer(local.Server());
    local.Greeting(Reply(c.greeting));
    local.On("HELO", Reply(c.helo));
    local.Start();
    EXPECT_EQ(RunSend(smtp), c.outcome) << c.greeting << " / " << c.helo;
    ASSERT_TRUE(local.WaitDone());
  }
}

// --- Long replies --------------------------------------------------------------

TEST_F(SessionTest, LongRepliesAreReadWholeUpToTheLimit) {
  std::string greeting;
  for (int i = 0; i < 300; ++i) greeting += "220-line " + std::to_string(i) + " of a long greeting\n";
  greeting += "220 ready";  // about 9 KiB, far over a 1,024-byte reply buffer
  peer.Greeting(Reply(greeting));
  EXPECT_EQ(Run(), Outcome{});
  EXPECT_EQ(smtp.Log()[0], "220-line 0 of a long greeting");
  EXPECT_EQ(smtp.Log()[300], "220 ready");
  EXPECT_EQ(smtp.Log()[301], "HELO site");
}

TEST_F(SessionTest, AReplyPastTheLimitIsRefused) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"many lines", [] {
                  std::string s;
                  while (s.size() < 70000) s += "220-more and more\r\n";
                  return s;
                }()},
               {"no line break", std::string(70000, 'x')}};
  for (const auto& c : cases) {
    FakeSmtpPeer local;
    smtp.SetServer(local.Server());
    local.Greeting(Then(RawReply(c.bytes), PeerAction::Then::Silence));
    local.Start();
    EXPECT_EQ(RunSend(smtp), (Outcome{"EMailError", "Reply too long: more than 65536 bytes"})) << c.name;
    ASSERT_TRUE(local.WaitDone());
  }
}

// --- The log of a failed session --------------------------------------------------

TEST_F(SessionTest, TheLogOfAFailedSessionEndsWithTheFailure) {
  smtp.SetRecipient("a@x;b@y");
  peer.On("RCPT", Reply("550-5.1.1 no such user\n550 5.1.1 really"), 2);
  EXPECT_EQ(Run(), (Outcome{"EMailError", " 5.1.1 really"}));
  const Lines log = LinesOf(smtp.Log());
  EXPECT_EQ(Lines(log.end() - 4, log.end()),
            (Lines{"RCPT TO:<b@y>", "550-5.1.1 no such user", "550 5.1.1 really", "Error:  5.1.1 really"}));
}

TEST_F(SessionTest, TheLogFileKeepsEverySessionAndItsFailureWhileMemoryKeepsTheLatest) {
  TempFolder folder("log");
  const std::string path = folder.PathOf("session.log");
  smtp.SetLogFileName(path);
  peer.On("HELO", Silence());
  smtp.SetTimeOut(1);
  EXPECT_EQ(Run(), (Outcome{"ETimedOutError", "Operation timed out"}));
  const std::string first = "220 fake.peer ready\r\nHELO site\r\nError: Operation timed out\r\n";
  EXPECT_EQ(FileText(path), first) << "written as the session ended";
  FakeSmtpPeer second;
  smtp.SetServer(second.Server());
  second.Start();
  EXPECT_EQ(RunSend(smtp), Outcome{});
  ASSERT_TRUE(second.WaitDone());
  const Lines log = LinesOf(smtp.Log());
  EXPECT_EQ(log.front(), "220 fake.peer ready");
  EXPECT_EQ(log.back(), "221 bye") << "a successful session logs no error line";
  std::string both = first;
  for (const std::string& line : log) both += line + "\r\n";
  EXPECT_EQ(FileText(path), both);
}

// --- Date and Message-ID ------------------------------------------------------------

TEST_F(SessionTest, DateAndMessageIdFollowTheFromLine) {
  smtp.DateSource = nullptr;
  smtp.MessageIdSource = nullptr;
  smtp.SetFrom("Ann|ann@mail.example");
  EXPECT_EQ(Run(), Outcome{});
  const std::string message = peer.Message();
  ASSERT_EQ(message.rfind("From:     Ann <ann@mail.example>\r\nDate:     ", 0), 0u) << message;
  const std::size_t dateStart = message.find("Date:     ") + 10;
  const std::string date = message.substr(dateStart, message.find("\r\n", dateStart) - dateStart);
  EXPECT_EQ(date.size(), 31u) << date;  // "Tue, 02 Jan 2024 15:04:05 +0100"
  const std::size_t idLine = message.find("\r\n", dateStart) + 2;
  EXPECT_EQ(message.compare(idLine, 13, "Message-ID: <"), 0) << message;
  const std::string id = message.substr(idLine + 12, message.find("\r\n", idLine) - idLine - 12);
  EXPECT_EQ(id.substr(id.size() - 14), "@mail.example>") << id;

  // Without a usable sender domain the right side is "localhost".
  FakeSmtpPeer second;
  smtp.SetServer(second.Server());
  smtp.SetFrom("nobody");
  second.Start();
  EXPECT_EQ(RunSend(smtp), Outcome{});
  ASSERT_TRUE(second.WaitDone());
  EXPECT_NE(second.Message().find("@localhost>\r\nTo:"), std::string::npos) << second.Message();
}

// --- Closing boundary after a failed attachment ---------------------------------------

TEST_F(SessionTest, AFailedMimeAttachmentStillClosesTheMultipartMessage) {
  TempFolder folder("closing");
  smtp.Body().Add("hello");
  smtp.Attachments().Add(folder.Write("there.bin", "data"));
  smtp.Attachments().Add(folder.PathOf("missing.bin"));
  EXPECT_EQ(Run(), Outcome{});
  const std::string b = smtp.Boundary();
  EXPECT_EQ(BodyOf(peer.Message().substr(peer.Message().find("--" + b + "\r\n"))),
            CrLfText({"hello", "", "**2 file(s) were attached to this",
                      "**message.  They could not be sent due to error during encoding", "", "--" + b + "--"}));
  EXPECT_NE(smtp.AttachmentFailure().find("missing.bin"), std::string::npos) << smtp.AttachmentFailure();
}

// --- A boundary that the content holds is drawn again ---------------------------------

// The classic boundary came from the time of day and was never checked: a
// body holding the predicted boundary lines forged a part of its own.
TEST_F(SessionTest, ABoundaryThatALineOfTheContentStartsWithIsDrawnAgain) {
  TempFolder folder("collide");
  const std::string planted = smtp.Boundary();
  // The first redraw meets the text part; the second is clean.
  const std::vector<std::string> draws{"22222222", "33333333"};
  std::size_t next = 0;
  smtp.BoundarySource = [&] { return draws.at(next++); };
  smtp.Body().Add("before\r\n--" + planted + "\r\nContent-Type: text/html\r\n\r\n<b>forged</b>");
  smtp.Attachments().Add(folder.Write("text.txt", "--22222222 in a text part\r\n"));
  smtp.Attachments().Add(folder.Write("data.bin", "x"));
  EXPECT_EQ(Run(), Outcome{});
  EXPECT_EQ(next, 2u) << "one draw per collision, none more";
  EXPECT_EQ(smtp.Boundary(), "33333333");
  const std::string message = peer.Message();
  EXPECT_NE(message.find("boundary=\"33333333\"\r\n"), std::string::npos) << message;
  const auto count = [&message](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = message.find(text); at != std::string::npos; at = message.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("\r\n--33333333\r\n"), 3u) << "the body part and two attachments";
  EXPECT_EQ(count("\r\n--33333333--\r\n"), 1u);
  // The planted lines are the body's text, nothing more.
  EXPECT_NE(message.find("before\r\n--" + planted + "\r\nContent-Type: text/html\r\n"), std::string::npos);
}

// A body without attachments needs no boundary: nothing is drawn for it.
TEST_F(SessionTest, NoBoundaryIsDrawnForAMessageWithoutParts) {
  bool drawn = false;
  smtp.BoundarySource = [&] {
    drawn = true;
    return std::string("44444444");
  };
  smtp.Body().Add("--" + smtp.Boundary());
  EXPECT_EQ(Run(), Outcome{});
  EXPECT_FALSE(drawn);
}

// --- SenderDomain beyond 255 characters -----------------------------------------

TEST_F(SessionTest, TheSendersDomainIsFoundAtAnyPosition) {
  const std::string local(300, 'x');
  for (const std::string& from : {local + "@wide.example", "Name|" + local + local + "@wide.example"}) {
    FakeSmtpPeer second;
    smtp.SetServer(second.Server());
    smtp.SetFrom(from);
    second.Start();
    EXPECT_EQ(RunSend(smtp), Outcome{});
    ASSERT_TRUE(second.WaitDone());
    EXPECT_EQ(second.Transcript()[1], "C: HELO wide.example");
  }
}

// --- File names in part headers ------------------------------------------------------

TEST_F(SessionTest, AttachmentFileNamesAreProperQuotedStrings) {
  TempFolder folder("names");
#ifdef _WIN32
  const std::string name = "it's mine.bin";  // Windows forbids quotes in file names
  const std::string quoted = "\"it's mine.bin\"";
#else
  const std::string name = "say \"hi\".bin";
  const std::string quoted = "\"say \\\"hi\\\".bin\"";
#endif
  smtp.Attachments().Add(folder.Write(name, "x"));
  EXPECT_EQ(Run(), Outcome{});
  const std::string message = peer.Message();
  EXPECT_NE(message.find("Content-Type: application/octet-stream; name=" + quoted + "\r\n"), std::string::npos)
      << message;
  EXPECT_NE(message.find("Content-Disposition: attachment; filename=" + quoted + "\r\n"), std::string::npos)
      << message;
}

}  // namespace
}  // namespace smtpqel::testing_support
