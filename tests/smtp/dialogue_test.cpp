// Whole sessions against the scripted peer: the exact transcript, the exact
// message and the outcome for the dialogue's cases.
#include <string>
#include <vector>

#include "tests/smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

using Lines = std::vector<std::string>;

const Lines kUsAsciiMime = {"Mime-Version: 1.0", "Content-Type: text/plain; charset=\"us-ascii\"",
                            "Content-Transfer-Encoding: 7bit"};

// Appends the parts in the order given, so an expected message or log can be put together from
// shared header lists and literal lines.
Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(SessionTest, AWholeSessionTranscriptMessageAndLog) {
  smtp.SetCC("c@z");
  // The BCC address gets its own RCPT TO, after those of To and CC, but the expected headers below
  // must not mention d@w.
  smtp.SetBCC("d@w");
  smtp.SetSubject("Hello");
  smtp.Body().Add("line one");
  smtp.Body().Add("line two");
  EXPECT_EQ(Run(), Outcome{});

  EXPECT_EQ(peer.Transcript(),
            (Lines{"S: 220 fake.peer ready", "C: HELO site", "S: 250 fake.peer", "C: MAIL FROM:<ann@site>",
                   "S: 250 sender ok", "C: RCPT TO:<b@y>", "S: 250 recipient ok", "C: RCPT TO:<c@z>",
                   "S: 250 recipient ok", "C: RCPT TO:<d@w>", "S: 250 recipient ok", "C: DATA", "S: 354 go ahead",
                   "C: .", "S: 250 queued", "C: QUIT", "S: 221 bye"}));
  const Lines headers = {"From:     Ann <ann@site>", std::string("Date:     ") + kPinnedDate,
                         "Message-ID: <id@site>",    "To:       <b@y>",
                         "CC:       <c@z>",          "Subject:  Hello",
                         "X-mailer: QEL SMTP ASP Component (v1.0)"};
  // The empty first item of the last part is the blank line that separates the headers from the
  // body.
  EXPECT_EQ(peer.Message(), CrLfText(Concat({headers, kUsAsciiMime, {"", "line one", "line two"}})));
  EXPECT_TRUE(peer.Problems().empty()) << testing::PrintToString(peer.Problems());
  // Every command and header line and every reply line; no body line, no
  // blank line after the headers, no ".".
  EXPECT_EQ(LinesOf(smtp.Log()),
            Concat({{"220 fake.peer ready", "HELO site", "250 fake.peer", "MAIL FROM:<ann@site>", "250 sender ok",
                     "RCPT TO:<b@y>", "250 recipient ok", "RCPT TO:<c@z>", "250 recipient ok", "RCPT TO:<d@w>",
                     "250 recipient ok", "DATA", "354 go ahead"},
                    headers,
                    kUsAsciiMime,
                    {"250 queued", "QUIT", "221 bye"}}));
  EXPECT_EQ(smtp.Status(), 0);
}

TEST_F(SessionTest, MultiLineRepliesAreReadWholeAndLogged) {
  peer.Greeting(Reply("220-fake.peer\n220-second line\n220 ready"));
  peer.On("HELO", Reply("250-fake.peer\n250-PIPELINING\n250 8BITMIME"));
  EXPECT_EQ(Run(), Outcome{});
  const Lines log = LinesOf(smtp.Log());
  ASSERT_GE(log.size(), 7u);
  // Seven lines are compared: three of the greeting, the HELO, and three of its reply. A client
  // that stopped reading at "220-fake.peer" would put HELO second.
  EXPECT_EQ(Lines(log.begin(), log.begin() + 7),
            (Lines{"220-fake.peer", "220-second line", "220 ready", "HELO site", "250-fake.peer", "250-PIPELINING",
                   "250 8BITMIME"}));
  EXPECT_EQ(peer.Transcript()[3], "C: HELO site");
}

TEST_F(SessionTest, RepliesInPiecesAcrossReads) {
  // Cut inside the code, inside the text, between CR and LF, and per byte.
  peer.Greeting(SplitReply("220-fake\n220 ready", {1, 6, 7, 13}, 30));
  // With its CR LF this reply is 15 bytes, so 14 cuts send every byte alone, and the cut at 14
  // falls between CR and LF.
  peer.On("HELO", SplitReply("250 fake.peer", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 5));
  peer.On("DATA", SplitReply("354 go", {2}, 50));
  EXPECT_EQ(Run(), Outcome{});
  const Lines transcript = peer.Transcript();
  ASSERT_GE(transcript.size(), 5u);
  EXPECT_EQ(Lines(transcript.begin(), transcript.begin() + 5),
            (Lines{"S: 220-fake", "S: 220 ready", "C: HELO site", "S: 250 fake.peer", "C: MAIL FROM:<ann@site>"}));
}

TEST_F(SessionTest, AReplyThatCameEarlyAnswersTheNextCommand) {
  // Greeting and HELO reply in one packet, nothing more after HELO: the
  // bytes past the greeting must be kept for the next reply, not dropped.
  peer.Greeting(RawReply("220 hi\r\n250 early\r\n"));
  // The empty action keeps the peer from answering HELO. Its usual 250 would be a second reply to
  // the same command, and each later command would then be answered by the reply before its own.
  peer.On("HELO", PeerAction{});
  EXPECT_EQ(Run(), Outcome{});
  const Lines log = LinesOf(smtp.Log());
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(Lines(log.begin(), log.begin() + 5),
            (Lines{"220 hi", "HELO site", "250 early", "MAIL FROM:<ann@site>", "250 sender ok"}));
}

TEST_F(SessionTest, MixedCodesInOneReplyEndTheWaitAtOnce) {
  // The rest of the reply never comes: a reply whose lines carry different
  // codes is a protocol error as soon as the second code arrives.
  peer.On("HELO", Then(RawReply("250-fine\r\n550-not you\r\n"), PeerAction::Then::Silence));
  const std::string failure = "reply lines with different codes: 250-fine / 550-not you";
  EXPECT_EQ(Run(), (Outcome{"EMailError", failure}));
  const Lines log = LinesOf(smtp.Log());
  EXPECT_EQ(Lines(log.end() - 3, log.end()), (Lines{"250-fine", "550-not you", "Error: " + failure}));
}

// A reply in the 3xx range is not enough to go on: 334 ends the session just as 554 does, and both
// give the reply's text as the error.
TEST_F(SessionTest, OnlyThe354InvitationPassesAmongNon2xxReplies) {
  const struct {
    const char* reply;
    Outcome outcome;
  } cases[] = {{"354 go ahead", {}},
               {"334 VXNlcm5hbWU6", {"EMailError", " VXNlcm5hbWU6"}},
               {"554 no valid recipients", {"EMailError", " no valid recipients"}}};
  for (const auto& c : cases) {
    FakeSmtpPeer local;
    local.On("DATA", Reply(c.reply));
    // The fixture's component is used again for each row, so it must be pointed at the row's own
    // peer before sending.
    smtp.SetServer(local.Server());
    local.Start();
    EXPECT_EQ(RunSend(smtp), c.outcome) << c.reply;
    ASSERT_TRUE(local.WaitDone());
  }
}

TEST_F(SessionTest, HeloWithAndWithoutTheSendersDomain) {
  // Without a sender domain the greeting names this machine (a dotted host
  // name) or the local end of the connection as an address literal: a bare
  // "HELO " is refused by servers with 501.
  const std::string host = platform::LocalHostName();
  const std::string fallback = "C: HELO " + (host.find('.') != std::string::npos ? host : std::string("[127.0.0.1]"));
  const struct {
    const char* from;
    bool useDomain;
    // Two rows point into the buffer of fallback, so that string must stay alive and unchanged
    // until the loop ends.
    const char* helo;
  } cases[] = {{"Ann|ann@site", true, "C: HELO site"},
               {"box@mail.example.com", true, "C: HELO mail.example.com"},
               {"nobody", true, fallback.c_str()},
               {"", true, fallback.c_str()},
               {"Ann|ann@site", false, "C: HELO"},
               {"a@b@c", true, "C: HELO b@c"}};
  for (const auto& c : cases) {
    FakeSmtpPeer local;
    smtp.SetServer(local.Server());
    smtp.SetFrom(c.from);
    smtp.SetUseDomainAddress(c.useDomain);
    local.Start();
    EXPECT_EQ(RunSend(smtp), Outcome{}) << c.from;
    ASSERT_TRUE(local.WaitDone());
    ASSERT_GE(local.Transcript().size(), 2u);
    // Entry 0 is the one-line greeting, so entry 1 is the client's first command. For "a@b@c" it
    // carries "b@c", because the domain starts after the first at sign.
    EXPECT_EQ(local.Transcript()[1], c.helo) << c.from;
  }
}

// A HeloName set is the name of every greeting: EHLO, the HELO after a
// refused EHLO, and the classic HELO, which then names it even with
// UseDomainAddress off. One that is neither a host name nor an address
// literal fails before anything is sent.
TEST_F(SessionTest, TheHeloNameIsTheNameOfEveryGreeting) {
  const struct {
    const char* name;
    bool ehlo;            // the session needs extensions (pipelining asked for)
    bool ehloRefused;
    bool useDomain;
    std::vector<std::string> greetings;  // the client's greeting commands, in order
  } cases[] = {
      {"relay.example.net", false, false, true, {"C: HELO relay.example.net"}},
      {"relay.example.net", false, false, false, {"C: HELO relay.example.net"}},
      {"[192.0.2.1]", true, false, true, {"C: EHLO [192.0.2.1]"}},
      {"[IPv6:2001:db8::1]", true, true, true, {"C: EHLO [IPv6:2001:db8::1]", "C: HELO [IPv6:2001:db8::1]"}},
      {"", true, false, true, {"C: EHLO site"}},
  };
  for (const auto& c : cases) {
    FakeSmtpPeer local;
    if (c.ehloRefused) local.On("EHLO", Reply("502 5.5.2 no EHLO here"));
    smtp.SetServer(local.Server());
    smtp.SetHeloName(c.name);
    smtp.SetPipelining(c.ehlo);
    smtp.SetUseDomainAddress(c.useDomain);
    local.Start();
    EXPECT_EQ(RunSend(smtp), Outcome{}) << c.name;
    ASSERT_TRUE(local.WaitDone());
    std::vector<std::string> greetings;
    for (const std::string& line : local.Transcript())
      if (line.rfind("C: EHLO", 0) == 0 || line.rfind("C: HELO", 0) == 0) greetings.push_back(line);
    EXPECT_EQ(greetings, c.greetings) << c.name;
  }
  smtp.SetPipelining(false);
  smtp.SetUseDomainAddress(true);
  for (const char* refused : {"my host", "192.0.2.1", "[mail.example]", "a.example\r\nRSET"}) {
    FakeSmtpPeer local;
    smtp.SetServer(local.Server());
    smtp.SetHeloName(refused);
    local.Start();
    const Outcome outcome = RunSend(smtp);
    EXPECT_EQ(outcome.error, "EMailError") << refused;
    EXPECT_EQ(outcome.message.rfind("HeloName: ", 0), 0u) << outcome.message;
    EXPECT_NE(outcome.message.find("; nothing was sent"), std::string::npos) << outcome.message;
    local.WaitDone(200);
    EXPECT_TRUE(local.Transcript().empty()) << refused;
  }
}

TEST_F(SessionTest, OverIPv6TheGreetingNamesTheClientByItsIPv6Literal) {
  // RFC 5321 4.1.3: "[IPv6:...]" when the client has no name to give.
  const std::string host = platform::LocalHostName();
  const std::string name = host.find('.') != std::string::npos ? host : std::string("[IPv6:::1]");
  for (const bool extensions : {false, true}) {
    FakeSmtpPeer local{FakeSmtpPeer::OnIPv6{}};
    smtp.SetServer(local.Server());
    smtp.SetFrom("nobody");
    smtp.SetUseDomainAddress(true);
    // A login needs EHLO; the peer offers none, so the session ends after the greeting's answer.
    if (extensions) local.On("EHLO", Reply("502 not here"));
    smtp.SetUserName(extensions ? "ann" : "");
    local.Start();
    RunSend(smtp);
    ASSERT_TRUE(local.WaitDone());
    ASSERT_GE(local.Transcript().size(), 2u);
    EXPECT_EQ(local.Transcript()[1], (extensions ? "C: EHLO " : "C: HELO ") + name);
  }
  smtp.SetUserName("");
}

TEST_F(SessionTest, EnvelopeForOddSendersAndRecipientLists) {
  const struct {
    const char* from;
    const char* to;
    const char* cc;
    const char* bcc;
    // A sender with an empty address, as in "" or "Ann|", gives no MAIL FROM. Both ";" and ","
    // separate recipients, blanks around an address are trimmed, and empty entries are skipped, so
    // ";;a@x;" gives one RCPT TO. A display name ends at the first bar: "A|B|c@d" leaves "B|c@d".
    Lines commands;  // every command after HELO up to DATA
  } cases[] = {
      {"", "b@y", "", "", {"C: RCPT TO:<b@y>"}},
      {"ann@site", "", "", "", {"C: MAIL FROM:<ann@site>"}},
      {"ann@site", ";;a@x;", "", "", {"C: MAIL FROM:<ann@site>", "C: RCPT TO:<a@x>"}},
      {" ann@site\t", " a@x , b@y ", "\t", "", {"C: MAIL FROM:<ann@site>", "C: RCPT TO:<a@x>", "C: RCPT TO:<b@y>"}},
      {"ann@site", "A|B|c@d", ",", "Dee|d@w;", {"C: MAIL FROM:<ann@site>", "C: RCPT TO:<B|c@d>", "C: RCPT TO:<d@w>"}},
      {"Ann|", "Bob|b@y", "", "", {"C: RCPT TO:<b@y>"}},
  };
  for (const auto& c : cases) {
    FakeSmtpPeer local;
    smtp.SetServer(local.Server());
    smtp.SetFrom(c.from);
    smtp.SetRecipient(c.to);
    smtp.SetCC(c.cc);
    smtp.SetBCC(c.bcc);
    local.Start();
    EXPECT_EQ(RunSend(smtp), Outcome{}) << c.to;
    ASSERT_TRUE(local.WaitDone());
    Lines commands;
    for (const std::string& line : local.Transcript()) {
      // Stopping at DATA leaves the final "." and QUIT out of the comparison, and the prefix tests
      // below drop the server's replies and the HELO.
      if (line == "C: DATA") break;
      if (line.rfind("C: ", 0) == 0 && line.rfind("C: HELO", 0) != 0) commands.push_back(line);
    }
    EXPECT_EQ(commands, c.commands) << c.from << " / " << c.to;
  }
}

TEST_F(SessionTest, NoRecipientsAndARejectedData) {
  // An empty recipient list is not refused by the client: it goes from MAIL FROM straight to DATA,
  // and the error comes from the server's 554.
  smtp.SetRecipient("");
  peer.On("DATA", Reply("554 no valid recipients"));
  EXPECT_EQ(Run(), (Outcome{"EMailError", " no valid recipients"}));
  EXPECT_EQ(peer.Transcript(), (Lines{"S: 220 fake.peer ready", "C: HELO site", "S: 250 fake.peer",
                                      "C: MAIL FROM:<ann@site>", "S: 250 sender ok", "C: DATA",
                                      "S: 554 no valid recipients", "C: QUIT", "S: 221 bye"}));
}

TEST_F(SessionTest, ARejectedSecondRecipientEndsTheSessionBeforeData) {
  smtp.SetRecipient("a@x;b@y;c@z");
  // The 2 picks the second RCPT TO. The first is accepted as usual, and c@z is never offered
  // because the refusal of b@y ends the envelope.
  peer.On("RCPT", Reply("550 no such user"), 2);
  EXPECT_EQ(Run(), (Outcome{"EMailError", " no such user"}));
  EXPECT_EQ(peer.Transcript(),
            (Lines{"S: 220 fake.peer ready", "C: HELO site", "S: 250 fake.peer", "C: MAIL FROM:<ann@site>",
                   "S: 250 sender ok", "C: RCPT TO:<a@x>", "S: 250 recipient ok", "C: RCPT TO:<b@y>",
                   "S: 550 no such user", "C: QUIT", "S: 221 bye"}));
  EXPECT_EQ(smtp.Status(), 5) << "a failed session stops in the phase of its failure";
  // The courtesy QUIT stays out of the log, which ends at the failure.
  EXPECT_EQ(LinesOf(smtp.Log()).back(), "Error:  no such user");
}

TEST_F(SessionTest, ProgressForOneFourAndNineBodyLines) {
  const struct {
    int lines;
    // Progress is index * 100 / (lines - 1), rounded with halves going to the even number: for
    // nine lines, index 1 is 12.5 and gives 12, index 3 is 37.5 and gives 38. Only 0, 50 and 100
    // are then multiples of 10. A single line reports 0, and the last two zeros of each row do not
    // come from body lines.
    std::vector<int> reports;
  } cases[] = {
      {0, {0, 0}},                 // after ".", and by Quit
      {1, {0, 0, 0}},
      {4, {0, 100, 0, 0}},         // 0, 33, 67, 100: only the multiples of 10
      {9, {0, 50, 100, 0, 0}},     // 0, 12, 25, 38, 50, 62, 75, 88, 100
  };
  for (const auto& c : cases) {
    FakeSmtpPeer local;
    smtp.SetServer(local.Server());
    TStringList body;
    for (int i = 0; i < c.lines; ++i) body.Add("line " + std::to_string(i));
    smtp.SetBody(body);
    std::vector<int> reports;
    // The handler keeps a reference to this row's vector, so each row must install its own before
    // it sends.
    smtp.OnProgress = [&reports](TSMTP& sender) { reports.push_back(sender.Progress()); };
    local.Start();
    EXPECT_EQ(RunSend(smtp), Outcome{});
    ASSERT_TRUE(local.WaitDone());
    EXPECT_EQ(reports, c.reports) << c.lines << " lines";
  }
}

TEST_F(SessionTest, PhasesOfASessionWithAndWithoutAttachments) {
  TempFolder folder("phases");
  std::vector<int> phases;
  smtp.OnStatusChange = [&phases](TSMTP& sender) { phases.push_back(sender.Status()); };
  EXPECT_EQ(Run(), Outcome{});
  // Phase numbers are not in the order of the session: 5, the envelope, comes before 4, and 3
  // comes just before the closing 0. A list in order of arrival is the only way to check that.
  EXPECT_EQ(phases, (std::vector<int>{1, 2, 5, 4, 6, 3, 0}));

  FakeSmtpPeer second;
  smtp.SetServer(second.Server());
  smtp.Attachments().Add(folder.Write("a.bin", "abc"));
  // The handler is still installed and goes on adding to the same vector, so the first session's
  // phases must be removed before the second run.
  phases.clear();
  second.Start();
  EXPECT_EQ(RunSend(smtp), Outcome{});
  ASSERT_TRUE(second.WaitDone());
  // An attachment adds two phases: 9 before the envelope starts, and 7 after the body.
  EXPECT_EQ(phases, (std::vector<int>{1, 2, 9, 5, 4, 6, 7, 3, 0}));
}

TEST_F(SessionTest, TwoMessagesFromOneComponentShareTheBoundaryAndStartClean) {
  TempFolder folder("twice");
  smtp.Attachments().Add(folder.Write("a.bin", "first"));
  EXPECT_EQ(Run(), Outcome{});
  const std::string first = peer.Message();
  // The second session's file is missing: it must not send the first's part.
  FakeSmtpPeer second;
  smtp.SetServer(second.Server());
  TStringList missing;
  missing.Add(folder.PathOf("gone.bin"));
  // A file that cannot be found does not fail the session. The message goes out without a base64
  // part, yet its notice still counts the listed name as 1 file.
  smtp.SetAttachments(missing);
  std::vector<int> phases;
  smtp.OnStatusChange = [&phases](TSMTP& sender) { phases.push_back(sender.Status()); };
  second.Start();
  EXPECT_EQ(RunSend(smtp), Outcome{});
  ASSERT_TRUE(second.WaitDone());
  EXPECT_EQ(phases.front(), 1);
  // The boundary is read once, after both sessions, and looked for in both messages; a component
  // that drew a new one for each message would fail the check on the first.
  const std::string boundary = "boundary=\"" + smtp.Boundary() + "\"";
  EXPECT_NE(first.find(boundary), std::string::npos);
  EXPECT_NE(second.Message().find(boundary), std::string::npos);
  // The first message's attachment was base64 data, so this header in the second message would
  // mean that encoded parts were kept from the session before.
  EXPECT_EQ(second.Message().find("Content-Transfer-Encoding: base64"), std::string::npos);
  EXPECT_NE(second.Message().find("**1 file(s) were attached to this"), std::string::npos);
}

}  // namespace
}  // namespace smtpqel::testing_support
