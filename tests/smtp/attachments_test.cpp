// Bodies and attachments as they reach the server: MIME parts, uuencoded
// blocks, the body in quoted-printable, the note for attachments that failed,
// and a cancel that stops the running encoder.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "message/AttachmentNames.h"
#include "platform/Platform.h"
#include "tests/encoders/EncoderOracles.h"
#include "tests/smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

using Lines = std::vector<std::string>;

// The message lines after the header block of a multipart message: from the
// line after its first boundary's part headers on.
Lines AfterHeaders(const std::string& message) {
  Lines lines;
  std::size_t start = message.find("\r\n\r\n");
  start = message.find("\r\n\r\n", start + 4);  // the preamble's blank line
  for (std::size_t i = message.find("\r\n\r\n", start + 4) + 4; i < message.size();) {
    const std::size_t end = message.find("\r\n", i);
    lines.push_back(message.substr(i, end - i));
    i = end + 2;
  }
  return lines;
}

Lines BodyLines(const std::string& message) {
  Lines lines;
  for (std::size_t i = message.find("\r\n\r\n") + 4; i < message.size();) {
    const std::size_t end = message.find("\r\n", i);
    lines.push_back(message.substr(i, end - i));
    i = end + 2;
  }
  return lines;
}

class AttachmentTest : public SessionTest {
 protected:
  TempFolder folder{"attach"};
};

TEST_F(AttachmentTest, MimePartsForBinaryAndTextFiles) {
  smtp.Body().Add("Body");
  smtp.Attachments().Add(folder.Write("a.bin", "abc"));
  smtp.Attachments().Add(folder.Write("notes.txt", "hello\r\nworld\r\n"));
  EXPECT_EQ(Run(), Outcome{});
  const std::string b = "--" + smtp.Boundary();
  EXPECT_EQ(AfterHeaders(peer.Message()),
            (Lines{"Body", "", b, "Content-Type: application/octet-stream; name=\"a.bin\"",
                   "Content-Transfer-Encoding: base64", "Content-Disposition: attachment; filename=\"a.bin\"", "",
                   "YWJj", "", "", b, "Content-Type: text/plain; charset=\"us-ascii\"; name=\"notes.txt\"",
                   "Content-Transfer-Encoding: quoted-printable", "Content-Disposition: attachment; filename=\"notes.txt\"",
                   "", "hello", "world", "", b + "--"}));
}

// A textual part decodes to exactly its file: a soft line break where the
// file has no final CR LF, and no extra empty line before the next part.
TEST_F(AttachmentTest, TextualPartsEndExactlyWhereTheirFilesEnd) {
  smtp.Attachments().Add(folder.Write("first.txt", "no final break"));
  smtp.Attachments().Add(folder.Write("empty.txt", ""));
  smtp.Attachments().Add(folder.Write("last.txt", "line\r\n"));
  EXPECT_EQ(Run(), Outcome{});
  const std::string b = "--" + smtp.Boundary();
  const std::string qp = "Content-Transfer-Encoding: quoted-printable";
  const auto as = [](const char* name) { return "Content-Disposition: attachment; filename=\"" + std::string(name) + "\""; };
  EXPECT_EQ(AfterHeaders(peer.Message()),
            (Lines{"", b, "Content-Type: text/plain; charset=\"us-ascii\"; name=\"first.txt\"", qp, as("first.txt"), "",
                   "no final break=", "", b, "Content-Type: text/plain; charset=\"us-ascii\"; name=\"empty.txt\"", qp,
                   as("empty.txt"), "", "=", "", b, "Content-Type: text/plain; charset=\"us-ascii\"; name=\"last.txt\"",
                   qp, as("last.txt"), "", "line", "", b + "--"}));
}

TEST_F(AttachmentTest, UuencodedBlocks) {
  smtp.SetEncoding(etUU);
  smtp.Body().Add("Body");
  smtp.Attachments().Add(folder.Write("a.bin", "abc"));
  smtp.Attachments().Add(folder.Write("ABC.TXT", "abc"));
  EXPECT_EQ(Run(), Outcome{});
  const std::string message = peer.Message();
  EXPECT_NE(message.find("X-Encoding:      UUENCODE\r\n\r\n"), std::string::npos) << message;
  EXPECT_EQ(message.find("Mime-Version"), std::string::npos);
  EXPECT_EQ(BodyLines(message), (Lines{"Body", "", "begin 600 a.bin", "#86)C", "`", "end", "", "",
                                       "begin 600 abc.txt", "#86)C", "`", "end"}));
}

#ifndef _WIN32
// A name may hold any byte but "/" here: one holding line breaks must not
// end the block early and start a second, forged one.
TEST_F(AttachmentTest, AUuencodedNameWithLineBreaksStaysOnItsBeginLine) {
  smtp.SetEncoding(etUU);
  smtp.Attachments().Add(folder.Write("evil\nend\r\nbegin 644 run.bat", "abc"));
  EXPECT_EQ(Run(), Outcome{});
  EXPECT_EQ(BodyLines(peer.Message()), (Lines{"", "begin 600 evil end  begin 644 run.bat", "#86)C", "`", "end"}));
}
#endif

// Without MIME a name beyond ASCII no longer goes into the "begin" line, which
// decoders take as it stands: there it is in ASCII, "_" for each character
// beyond. The real name is in a note line in front where the body may hold
// it: as it is, declared 8bit, to a server that offers 8BITMIME (so the
// uuencoded lines are left alone), and quoted-printable where the body is
// beyond ASCII anyway. A 7-bit body to a classic server stays 7-bit without
// the note, since a quoted-printable uuencoded block is one no decoder reads.
TEST_F(AttachmentTest, AUuencodedNameBeyondAsciiIsAsciiInTheBeginLineAndNamedWhereTheBodyAllows) {
  const struct {
    const char* name;
    bool ehloWith8BitMime;
    const char* body;
    const char* transferEncoding;  // "" when the body goes without MIME lines
    const char* mailFrom;
    bool note;
  } cases[] = {
      {"classic HELO, ASCII body", false, "Body", "", "C: MAIL FROM:<ann@site>", false},
      {"classic HELO, body beyond ASCII", false, "Gr\xC3\xBC\xC3\x9F" "e", "quoted-printable", "C: MAIL FROM:<ann@site>", true},
      {"EHLO offering 8BITMIME", true, "Body", "8bit", "C: MAIL FROM:<ann@site> BODY=8BITMIME", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSmtpPeer local;
    TSMTP fresh;
    AimAt(fresh, local);
    fresh.SetFrom("Ann|ann@site");
    fresh.SetRecipient("bob@site");
    fresh.SetEncoding(etUU);
    fresh.Body().Add(c.body);
    fresh.Attachments().Add(folder.Write("\xCF\x89mega.bin", "abc"));
    if (c.ehloWith8BitMime) {
      fresh.SetKeepConnection(true);  // a session that greets with EHLO
      local.On("EHLO", Reply("250-fake.peer\n250 8BITMIME"));
    }
    local.Start();
    EXPECT_EQ(RunSend(fresh), Outcome{});
    fresh.Disconnect();
    ASSERT_TRUE(local.WaitDone(5000));
    const std::string message = local.Message();
    const std::string mimeLines = "X-Encoding:      UUENCODE\r\nMime-Version: 1.0\r\n"
                                  "Content-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: " +
                                  std::string(c.transferEncoding) + "\r\n\r\n";
    EXPECT_EQ(message.find(mimeLines) != std::string::npos, *c.transferEncoding != '\0') << message;
    EXPECT_EQ(message.find("Mime-Version") != std::string::npos, *c.transferEncoding != '\0') << message;
    bool mailFrom = false;
    for (const std::string& line : local.Transcript()) mailFrom = mailFrom || line == c.mailFrom;
    EXPECT_TRUE(mailFrom) << "no \"" << c.mailFrom << "\"";
    // The name as the component got it (under Wine the test's own narrow
    // path conversion changes the bytes; they stay beyond ASCII).
    const std::string realName = FileNameOfPath(fresh.Attachments()[0]);
    const Lines body = BodyLines(message);
    const auto begin = std::find_if(body.begin(), body.end(), [](const std::string& l) { return l.starts_with("begin 600 "); });
    ASSERT_NE(begin, body.end()) << message;
    EXPECT_TRUE(std::all_of(begin->begin(), begin->end(), [](char ch) { return static_cast<unsigned char>(ch) < 128; }))
        << *begin;
    EXPECT_TRUE(begin->ends_with("mega.bin") && begin->find('_') == 10) << *begin;
    EXPECT_EQ(Lines(begin + 1, body.end()), (Lines{"#86)C", "`", "end"})) << "the uuencoded lines changed";
    EXPECT_EQ(message.find("The next file is") != std::string::npos, c.note) << message;
    if (std::string(c.transferEncoding) == "8bit") {
      EXPECT_EQ(Lines(body.begin(), begin),
                (Lines{"Body", "", "The next file is \"" + realName + "\" (named \"" + begin->substr(10) +
                                       "\" in its begin line)."}));
    }
    if (std::string(c.transferEncoding) != "8bit") {
      EXPECT_EQ(message.find(realName), std::string::npos) << "an 8-bit name in a body that is not 8bit";
    }
  }
}

TEST_F(AttachmentTest, AMissingFileOfThreeGivesTheNoteAndNoPart) {
  for (TEncoding encoding : {etMIME, etUU}) {
    FakeSmtpPeer local;
    TSMTP fresh;
    AimAt(fresh, local);
    fresh.SetEncoding(encoding);
    fresh.Body().Add("Body");
    fresh.Attachments().Add(folder.Write("one.bin", "1"));
    fresh.Attachments().Add(folder.PathOf("two-is-missing.bin"));
    fresh.Attachments().Add(folder.Write("three.bin", "3"));
    local.Start();
    EXPECT_EQ(RunSend(fresh), Outcome{});
    ASSERT_TRUE(local.WaitDone());
    const std::string message = local.Message();
    const Lines note = {"Body", "", "**3 file(s) were attached to this",
                        "**message.  They could not be sent due to error during encoding"};
    if (encoding == etMIME) {
      Lines expected = note;
      expected.push_back("");
      expected.push_back("--" + fresh.Boundary() + "--");
      EXPECT_EQ(AfterHeaders(message), expected);
    } else {
      EXPECT_EQ(BodyLines(message), note);
    }
    EXPECT_EQ(message.find("begin 600"), std::string::npos);
    EXPECT_EQ(message.find("name="), std::string::npos);
    const std::string missing = folder.PathOf("two-is-missing.bin");
    EXPECT_EQ(LinesOf(fresh.FailedAttachments()),
              (Lines{folder.PathOf("one.bin") + ": not sent, because another attachment failed",
                     missing + ": Cannot open file \"" + missing + "\"",
                     folder.PathOf("three.bin") + ": not sent, because another attachment failed"}));
  }
}

TEST_F(AttachmentTest, AllSentLeavesNoFailedAttachmentsFromAnEarlierSession) {
  smtp.Attachments().Add(folder.PathOf("missing.bin"));
  EXPECT_EQ(Run(), Outcome{});
  EXPECT_EQ(smtp.FailedAttachments().Count(), 1u);
  FakeSmtpPeer second;
  smtp.SetServer(second.Server());
  smtp.Attachments().Clear();
  smtp.Attachments().Add(folder.Write("there.bin", "x"));
  second.Start();
  EXPECT_EQ(RunSend(smtp), Outcome{});
  ASSERT_TRUE(second.WaitDone());
  EXPECT_EQ(smtp.FailedAttachments().Count(), 0u);
}

TEST_F(AttachmentTest, RequiredAttachmentsFailTheSessionInsteadOfTheNote) {
  // Unreadable from the start: refused before any connection.
  {
    FakeSmtpPeer local(300);
    TSMTP fresh;
    AimAt(fresh, local);
    fresh.SetRequireAttachments(true);
    fresh.Attachments().Add(folder.Write("here.bin", "1"));
    fresh.Attachments().Add(folder.PathOf("gone.bin"));
    local.Start();
    EXPECT_EQ(RunSend(fresh),
              (Outcome{"EMailError", "Attachment '" + folder.PathOf("gone.bin") + "' cannot be read; nothing was sent"}));
    ASSERT_TRUE(local.WaitDone());
    EXPECT_EQ(local.Connections(), 0);
    EXPECT_EQ(LinesOf(fresh.FailedAttachments()),
              Lines{folder.PathOf("gone.bin") + ": Cannot open file \"" + folder.PathOf("gone.bin") + "\""});
  }
  // Gone by the time it is encoded (removed once the server greeted): the
  // session ends before MAIL FROM, so nothing is delivered without it.
  for (TEncoding encoding : {etMIME, etUU}) {
    FakeSmtpPeer local;
    TSMTP fresh;
    AimAt(fresh, local);
    fresh.SetEncoding(encoding);
    fresh.SetRequireAttachments(true);
    const std::string path = folder.Write("vanishing.bin", "1");
    fresh.Attachments().Add(path);
    fresh.OnStatusChange = [&path](TSMTP& sender) {
      if (sender.Status() == 2) std::filesystem::remove(path);
    };
    local.Start();
    EXPECT_EQ(RunSend(fresh), (Outcome{"EMailError", "Attachment '" + path + "' could not be sent (Cannot open file \"" +
                                                         path + "\"); nothing was sent"}));
    ASSERT_TRUE(local.WaitDone());
    for (const std::string& line : local.Transcript()) EXPECT_NE(line.rfind("C: MAIL", 0), 0u);
    EXPECT_EQ(fresh.FailedAttachments().Count(), 1u);
  }
}

TEST_F(AttachmentTest, IsoAndUtf8BodiesGoQuotedPrintableAndTheNoteStaysPlain) {
  const struct {
    TCharSet charSet;
    std::string body;
    const char* contentType;
    std::string encoded;
  } cases[] = {{csISO8859, "caf\xE9 = 1", "Content-Type: text/plain; charset=\"iso-8859-1\"", "caf=E9 =3D 1"},
               {csUTF8, "caf\xC3\xA9", "Content-Type: text/plain; charset=\"utf-8\"", "caf=C3=A9"}};
  for (const auto& c : cases) {
    FakeSmtpPeer local;
    smtp.SetServer(local.Server());
    smtp.SetCharSet(c.charSet);
    TStringList body;
    body.Add(c.body);
    smtp.SetBody(body);
    TStringList missing;
    missing.Add(folder.PathOf("missing.bin"));
    smtp.SetAttachments(missing);
    local.Start();
    EXPECT_EQ(RunSend(smtp), Outcome{});
    ASSERT_TRUE(local.WaitDone());
    const std::string message = local.Message();
    EXPECT_NE(message.find(std::string(c.contentType) + "\r\nContent-Transfer-Encoding: quoted-printable\r\n"),
              std::string::npos)
        << message;
    EXPECT_EQ(AfterHeaders(message),
              (Lines{c.encoded, "", "**1 file(s) were attached to this",
                     "**message.  They could not be sent due to error during encoding", "",
                     "--" + smtp.Boundary() + "--"}));
  }
}

TEST_F(AttachmentTest, ProgressFollowsEachEncodedAttachmentAndEachPart) {
  smtp.Attachments().Add(folder.Write("big.bin", std::string(57 * 1000, 'x')));
  std::vector<std::pair<int, int>> reports;  // phase, percentage
  smtp.OnProgress = [&reports](TSMTP& sender) { reports.emplace_back(sender.Status(), sender.Progress()); };
  EXPECT_EQ(Run(), Outcome{});
  std::vector<int> encoding, sending;
  for (const auto& [phase, percent] : reports) {
    if (phase == 9) encoding.push_back(percent);
    if (phase == 7) sending.push_back(percent);
  }
  ASSERT_FALSE(encoding.empty());
  EXPECT_EQ(encoding.front(), 0);
  EXPECT_EQ(encoding.back(), 100);
  // 1,008 part lines, each reported when a multiple of 10; the report of 0
  // after the reply to "." ends the phase.
  ASSERT_GE(sending.size(), 3u);
  EXPECT_EQ(sending.front(), 0);
  EXPECT_EQ(sending[sending.size() - 2], 100);
  EXPECT_EQ(sending.back(), 0);
  for (int percent : sending) EXPECT_EQ(percent % 10, 0);
}

// A cancel that arrives while an encoder works (a window message processed
// during its message pass) stops that encoder: the session ends before the
// envelope, with no MAIL FROM sent.
// A large file is checked before the envelope and encoded during DATA: one
// that changed in between must end the session without the final ".", so
// the server delivers nothing rather than a part that is not the file.
TEST_F(AttachmentTest, AStreamedFileThatChangedEndsTheMessageUnfinished) {
  const std::string path = folder.Write("large.bin", std::string(TSMTP::kStreamedFileBytes, 'x'));
  smtp.Attachments().Add(path);
  smtp.SetTimeOut(30);
  smtp.OnStatusChange = [&](TSMTP& sender) {
    if (sender.Status() == 5) folder.Write("large.bin", "shorter now");
  };
  EXPECT_EQ(Run(), (Outcome{"EMailError", "Attachment '" + path +
                                              "' changed while it was being sent; the message was not finished"}));
  EXPECT_TRUE(peer.Message().empty()) << "the message was finished";
  for (const std::string& line : peer.Transcript()) EXPECT_NE(line, "C: .");
}

// A streamed file reports its percentage as it goes out, a tenth at a time
// (not once for every one of its many lines), rising to 100.
TEST_F(AttachmentTest, AStreamedFileReportsItsSendingByTenths) {
  smtp.Attachments().Add(folder.Write("large.bin", std::string(TSMTP::kStreamedFileBytes, 'y')));
  smtp.SetTimeOut(30);
  std::vector<int> sending;
  smtp.OnProgress = [&](TSMTP& sender) {
    if (sender.Status() == 7 && sender.Progress() > 0) sending.push_back(sender.Progress());
  };
  EXPECT_EQ(Run(), Outcome{});
  ASSERT_FALSE(sending.empty());
  EXPECT_EQ(sending.back(), 100);
  EXPECT_LE(sending.size(), 11u) << "reported line by line";
  for (std::size_t i = 1; i < sending.size(); ++i) EXPECT_GT(sending[i] / 10, sending[i - 1] / 10);
}

// A uuencoded file from the streaming size on gets exactly the block the
// file one byte shorter gets encoded beforehand, but for the last data line:
// the same frame, the same parting line before the next block, and, when the
// body is quoted-printable, the same quoting of every line.
TEST_F(AttachmentTest, AStreamedUuencodedFileGivesTheBlockOfOneEncodedBeforehand) {
  // Drops the last data line, the encoded lines in front of the zero-count
  // line back to the previous hard line break (a quoted "=" is "=3D", so a
  // line ending in "=" always goes on).
  const auto withoutLastDataLine = [](std::string message) {
    const std::size_t zero = message.find("\r\n`\r\nend\r\n");
    std::size_t start = message.rfind("\r\n", zero - 1);
    while (message[start - 1] == '=') start = message.rfind("\r\n", start - 1);
    return message.erase(start, zero - start);
  };
  const std::string bytes = oracle::RandomBytes(TSMTP::kStreamedFileBytes, 5);
  smtp.SetEncoding(etUU);
  smtp.Attachments().Add(folder.PathOf("data.bin"));
  smtp.Attachments().Add(folder.Write("small.bin", "abc"));
  for (const char* body : {"Plain", "Gr\xC3\xBC\xC3\x9F" "e"}) {
    smtp.Body().Clear();
    smtp.Body().Add(body);
    std::string messages[2];
    for (std::size_t streamed = 0; streamed < 2; ++streamed) {
      folder.Write("data.bin", bytes.substr(0, bytes.size() - 1 + streamed));
      smtp.SaveMessage(folder.PathOf("saved.eml"));
      messages[streamed] = folder.Read("saved.eml");
    }
    ASSERT_NE(messages[0], messages[1]) << body;
    EXPECT_TRUE(withoutLastDataLine(messages[0]) == withoutLastDataLine(messages[1])) << body;
    EXPECT_NE(messages[1].find("\r\nend\r\n\r\n\r\nbegin 600 small.bin\r\n#86)C\r\n`\r\nend\r\n"),
              std::string::npos)
        << body;
  }
}

TEST_F(AttachmentTest, CancelStopsTheRunningEncoder) {
  const struct {
    TEncoding encoding;
    const char* file;
  } cases[] = {{etMIME, "big.bin"}, {etMIME, "big.txt"}, {etUU, "big.bin"}};
  std::string content;
  for (int i = 0; i < 40000; ++i) content += "a line of text that goes on " + std::to_string(i) + "\r\n";
  for (const auto& c : cases) {
    FakeSmtpPeer local;
    TSMTP fresh;
    AimAt(fresh, local);
    fresh.SetEncoding(c.encoding);
    fresh.Attachments().Add(folder.Write(c.file, content));
    const platform::WindowHandle window = platform::AllocateHWnd([&fresh](std::uint32_t, std::uintptr_t, std::intptr_t) {
      fresh.Cancel();
      return std::intptr_t{0};
    });
    std::vector<int> phases;
    fresh.OnStatusChange = [&](TSMTP& sender) {
      phases.push_back(sender.Status());
      if (sender.Status() == 9) platform::PostMessage(window, platform::kWmUser + 100, 0, 0);
    };
    local.Start();
    EXPECT_EQ(RunSend(fresh), (Outcome{"ECanceledError", "Operation has been canceled"})) << c.file;
    ASSERT_TRUE(local.WaitDone());
    platform::DeallocateHWnd(window);
    EXPECT_EQ(phases, (std::vector<int>{1, 2, 9, 8})) << c.file;
    for (const std::string& line : local.Transcript()) EXPECT_NE(line.rfind("C: MAIL", 0), 0u) << c.file;
  }
}

// Saving streams a large part to the file in blocks: the file holds exactly
// what ComposeMessage gives, and one that fails part-way (the attachment
// shrank after it was measured) leaves the file saved before untouched and
// no piece of the new one beside it.
TEST_F(AttachmentTest, ASavedMessageIsWholeOrTheEarlierFileStays) {
  const std::string bytes = oracle::RandomBytes(TSMTP::kStreamedFileBytes + 12345, 9);
  const std::string data = folder.Write("data.bin", bytes);
  smtp.Body().Add("Body");
  smtp.Attachments().Add(data);
  smtp.DateSource = [] { return std::string("Thu, 01 Jan 2026 00:00:00 +0000"); };
  smtp.MessageIdSource = [](const std::string&) { return std::string("<pinned@id>"); };
  smtp.BoundarySource = [] { return std::string("pinned-boundary"); };
  const std::string path = folder.PathOf("saved.eml");
  smtp.SaveMessage(path);
  const std::string saved = folder.Read("saved.eml");
  EXPECT_GT(saved.size(), bytes.size() * 4 / 3);
  EXPECT_TRUE(saved == smtp.ComposeMessage()) << "the saved file differs from the composed message";

  int reports = 0;
  smtp.OnProgress = [&](TSMTP&) {
    if (smtp.Status() == static_cast<std::uint8_t>(TPhase::Attachments) && ++reports == 3)
      std::filesystem::resize_file(data, bytes.size() / 2);
  };
  EXPECT_THROW(smtp.SaveMessage(path), EMailError);
  EXPECT_GE(reports, 3) << "the attachment was never cut short";
  EXPECT_TRUE(folder.Read("saved.eml") == saved) << "a failed save changed the earlier file";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"data.bin", "saved.eml"})) << "a partial file was left";
}

}  // namespace
}  // namespace smtpqel::testing_support
