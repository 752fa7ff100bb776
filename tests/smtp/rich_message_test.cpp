// Messages with HTML and inline images as the server receives them, the
// checks made before connecting, and saved messages: a saved message is byte
// for byte what DATA carried, only without the dot-stuffing.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "tests/smtp/SessionHarness.h"

namespace smtpqel::testing_support {
namespace {

using Lines = std::vector<std::string>;

// Splits at CR LF and drops the breaks: "a\r\n\r\n" gives "a" and "". The text has to end with CR
// LF, because the next line is taken to start two characters after the break found. An empty text
// gives no lines.
Lines LinesOfText(const std::string& text) {
  Lines lines;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t end = text.find("\r\n", i);
    lines.push_back(text.substr(i, end - i));
    i = end + 2;
  }
  return lines;
}

// From the header block's Mime-Version line to the end of the message.
Lines FromMimeVersion(const std::string& message) {
  // The lines before Mime-Version are left out of the comparison. If that line is missing the
  // whole message comes back, so a failing test shows everything that was sent.
  const Lines all = LinesOfText(message);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == "Mime-Version: 1.0") return Lines(all.begin() + static_cast<long>(i), all.end());
  }
  return all;
}

class RichMessageTest : public SessionTest {
 protected:
  // gtest makes a new fixture object for each test, so each test has a folder member of its own;
  // the last test counts its entries.
  TempFolder folder{"rich"};
};

TEST_F(RichMessageTest, MixedAroundAlternativeAroundRelatedLineForLine) {
  smtp.Body().Add("Plain text.");
  smtp.SetHTMLBody("<p>Hi <img src=\"cid:logo.png\"></p>");
  // Three bytes make exactly four base64 characters without padding, so the expected lines can be
  // checked by hand: "abc" is "YWJj" and "xyz" is "eHl6".
  const std::string logo = folder.Write("logo.png", "abc");
  EXPECT_EQ(smtp.AddInlineImage(logo), "logo.png");
  smtp.Attachments().Add(folder.Write("a.bin", "xyz"));
  EXPECT_EQ(Run(), Outcome{});
  // The boundaries are read after the run, since composing the message may draw them. In the body
  // each stands behind two dashes, and two more dashes after it close its multipart.
  const std::string m = "--" + smtp.Boundary(), a = "--" + smtp.AlternativeBoundary(), r = "--" + smtp.RelatedBoundary();
  // If two levels shared a boundary, a reader could take a delimiter of the inner multipart for
  // one of the outer.
  EXPECT_NE(m, a);
  EXPECT_NE(m, r);
  EXPECT_NE(a, r);
  // The order carries meaning. The plain text comes before the HTML because a reader shows the
  // last alternative it understands, the image sits beside the HTML that names it, and the related
  // part closes before the alternative one, which closes before the outer delimiter brings the
  // attachment.
  EXPECT_EQ(FromMimeVersion(peer.Message()),
            (Lines{"Mime-Version: 1.0",
                   "Content-Type: multipart/mixed; boundary=\"" + smtp.Boundary() + "\"",
                   "X-Encoding: MIME",
                   "",
                   "This is a multi-part message in MIME format.",
                   "",
                   m,
                   "Content-Type: multipart/alternative; boundary=\"" + smtp.AlternativeBoundary() + "\"",
                   "",
                   a,
                   "Content-Type: text/plain; charset=\"us-ascii\"",
                   "Content-Transfer-Encoding: 7bit",
                   "",
                   "Plain text.",
                   "",
                   a,
                   "Content-Type: multipart/related; boundary=\"" + smtp.RelatedBoundary() + "\"; type=\"text/html\"",
                   "",
                   r,
                   "Content-Type: text/html; charset=\"us-ascii\"",
                   "Content-Transfer-Encoding: 7bit",
                   "",
                   "<p>Hi <img src=\"cid:logo.png\"></p>",
                   "",
                   r,
                   "Content-Type: image/png; name=\"logo.png\"",
                   "Content-Transfer-Encoding: base64",
                   "Content-ID: <logo.png>",
                   "Content-Disposition: inline; filename=\"logo.png\"",
                   "",
                   "YWJj",
                   "",
                   r + "--",
                   a + "--",
                   "",
                   m,
                   "Content-Type: application/octet-stream; name=\"a.bin\"",
                   "Content-Transfer-Encoding: base64",
                   "Content-Disposition: attachment; filename=\"a.bin\"",
                   "",
                   "eHl6",
                   "",
                   m + "--"}));
}

// The note about attachments that failed is part of what a reader sees: the
// end of the text part, not the space after the closing boundary.
TEST_F(RichMessageTest, TheNoteForFailedAttachmentsEndsTheTextPart) {
  smtp.Body().Add("Plain text.");
  smtp.SetHTMLBody("<p>Hi</p>");
  // The path is only named and no file is written. A missing attachment does not stop the message,
  // unlike a missing inline image, which is refused before connecting.
  smtp.Attachments().Add(folder.PathOf("missing.pdf"));
  EXPECT_EQ(Run(), Outcome{});
  const Lines lines = LinesOfText(peer.Message());
  const std::string a = "--" + smtp.AlternativeBoundary();
  const auto text = std::find(lines.begin(), lines.end(), "Plain text.");
  // The range of six lines below starts at this iterator, so it must point to a line.
  ASSERT_NE(text, lines.end());
  // The sixth line is the delimiter of the HTML part, which proves that the note stands inside the
  // text part.
  EXPECT_EQ(Lines(text, text + 6), (Lines{"Plain text.", "", "**1 file(s) were attached to this",
                                          "**message.  They could not be sent due to error during encoding", "", a}));
}

// The boundaries are drawn again wherever a line of the text or the HTML (as
// encoded) starts with one, and nested ones never equal each other.
TEST_F(RichMessageTest, NestedBoundariesAreDrawnAgainWhenTheContentHoldsThem) {
  smtp.SetHTMLBody("<p>x</p><img src=\"cid:i.gif\">");
  smtp.AddInlineImage(folder.Write("i.gif", "GIF"));
  // The comma operator composes first, throws the message away and only then reads the boundary,
  // so the content below can be built around boundaries this object has really used.
  const std::string firstAlternative = (smtp.ComposeMessage(), smtp.AlternativeBoundary());
  const std::string firstRelated = smtp.RelatedBoundary();
  // The text holds the alternative boundary, the HTML the related one, and the
  // source offers the outer boundary and the other nested one first.
  smtp.Body().Clear();
  smtp.Body().Add("--" + firstAlternative + " in the text");
  // The break after <p> puts the boundary at the start of a line, the only place where it could be
  // taken for a delimiter.
  smtp.SetHTMLBody("<p>\n--" + firstRelated + "</p><img src=\"cid:i.gif\">");
  // The alternative boundary must pass over the outer one, already in use, and firstRelated, which
  // the HTML holds, and settle on 11111111. The related one must pass over firstAlternative, which
  // the text holds, and settle on 22222222.
  std::vector<std::string> offers{smtp.Boundary(), firstRelated, "11111111", firstAlternative, "22222222"};
  std::size_t next = 0;
  // The remainder starts the list again, so the source never runs out. The lambda refers to locals
  // of this test and must not be called after it; the source set further down replaces it.
  smtp.BoundarySource = [&] { return offers[next++ % offers.size()]; };
  const std::string message = smtp.ComposeMessage();
  EXPECT_EQ(smtp.AlternativeBoundary(), "11111111");
  EXPECT_EQ(smtp.RelatedBoundary(), "22222222");
  EXPECT_NE(message.find("boundary=\"11111111\""), std::string::npos);
  EXPECT_NE(message.find("boundary=\"22222222\""), std::string::npos);
  // A source that can only repeat a boundary the content holds gives up.
  smtp.BoundarySource = [&] { return std::string("11111111"); };
  smtp.Body().Clear();
  // The HTML and the image are still set, so nested boundaries are needed and each offer collides
  // with this line. Composing has to end with an exception and not draw for ever.
  smtp.Body().Add("--11111111");
  EXPECT_THROW(smtp.ComposeMessage(), EMailError);
}

TEST_F(RichMessageTest, WhatCannotGoIsRefusedBeforeConnecting) {
  const struct {
    const char* name;
    std::function<void(TSMTP&, const TempFolder&)> set;
    std::string message;
  } cases[] = {
      {"HTML without MIME",
       [](TSMTP& s, const TempFolder&) {
         // Uuencoding has no content types and no multiparts, so there is no way to mark a part as
         // HTML.
         s.SetEncoding(etUU);
         s.SetHTMLBody("<p>x</p>");
       },
       "An HTML body and inline images need MIME; nothing was sent"},
      {"an inline image that cannot be read",
       [](TSMTP& s, const TempFolder& f) {
         s.SetHTMLBody("<p>x</p>");
         // Adding takes the path without opening the file; an exception here would escape the
         // test, as set runs outside any check. The error belongs to the send.
         s.AddInlineImage(f.PathOf("missing.png"));
       },
       "Inline image '" + folder.PathOf("missing.png") + "' cannot be read; nothing was sent"},
      {"a Reply-To with a line break", [](TSMTP& s, const TempFolder&) { s.SetReplyTo("a@x\r\nBcc: c@x"); },
       "ReplyTo holds a line break or a NUL character; nothing was sent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case keeps the fault of one from being reported in the next.
    TSMTP fresh;
    FakeSmtpPeer unused;
    AimAt(fresh, unused);
    // In the Reply-To case the line break would end the field and let "Bcc: c@x" stand as a header
    // field of its own, hence the refusal.
    c.set(fresh, folder);
    EXPECT_EQ(RunSend(fresh), (Outcome{"EMailError", c.message}));
    // The object is aimed at this peer, so a count of 0 shows that the refusal came before any
    // connection.
    EXPECT_EQ(unused.Connections(), 0);
    // Composing without sending makes the same checks.
    EXPECT_THROW(fresh.ComposeMessage(), EMailError);
  }
}

TEST_F(RichMessageTest, InlineImagesHaveOneContentIdEachAndClearEmptiesThem) {
#ifdef _WIN32
  const std::string a = "C:\\a\\", other = "D:\\other\\";
#else
  const std::string a = "/a/", other = "/other/";
#endif
  // None of these files exists: the Content-ID comes from the last part of the path alone.
  EXPECT_EQ(smtp.AddInlineImage(a + "logo.png"), "logo.png");
  // The blank and both angle brackets become underscores, as a Content-ID is itself written
  // between angle brackets.
  EXPECT_EQ(smtp.AddInlineImage(a + "my logo<1>.png"), "my_logo_1_.png");
  try {
    // Another folder does not help, since only the file name counts, and two images with one
    // Content-ID would leave "cid:logo.png" without a clear target.
    smtp.AddInlineImage(other + "logo.png");
    ADD_FAILURE() << "a second logo.png was taken";
  } catch (const EMailError& e) {
    EXPECT_EQ(e.Message(), "An inline image with the Content-ID 'logo.png' is already added");
  }
  // The refused image has left no trace, and the list holds the full paths as given, not the
  // Content-IDs.
  EXPECT_EQ(LinesOf(smtp.InlineImages()), (Lines{a + "logo.png", a + "my logo<1>.png"}));
  smtp.ClearInlineImages();
  EXPECT_TRUE(smtp.InlineImages().Empty());
  // Clearing frees the Content-IDs too, so the path refused before is now taken.
  EXPECT_EQ(smtp.AddInlineImage(other + "logo.png"), "logo.png");
}

// One object saves, then sends, each kind of message; the clock, the
// identifier and the boundaries are the same for both.
TEST_F(RichMessageTest, SavedBytesAreTheBytesTheServerReceived) {
  const std::string image = folder.Write("logo.png", std::string(200, '\x01'));
  // The file starts with a dot and has no final line break, two spots where a saved and a sent
  // message could easily differ.
  const std::string text = folder.Write("notes.txt", ".dot line\r\nlast line without a break");
  const std::string binary = folder.Write("data.bin", std::string(100, '\xFE'));
  const struct {
    const char* name;
    std::function<void(TSMTP&)> set;
    // The default lets a case leave this out; the check for it is then skipped.
    std::string mustHold = {};  // in the file as given, on the wire stuffed
  } cases[] = {
      {"plain text with dot lines", [](TSMTP& s) { s.Body().SetText(".starts with a dot\r\n.\r\n..two\r\nend"); },
       "\r\n.starts with a dot\r\n.\r\n..two\r\nend\r\n"},
      {"quoted-printable body and parts",
       [&](TSMTP& s) {
         s.SetCharSet(csUTF8);
         // The second line has 1501 characters, so quoted-printable has to break it up, and it
         // starts with a dot that needs stuffing on the wire.
         s.Body().SetText("Gr\xC3\xBC\xC3\x9F" "e\r\n." + std::string(1500, 'x'));
         s.Attachments().Add(text);
         s.Attachments().Add(binary);
       }},
      {"uuencoded attachment",
       [&](TSMTP& s) {
         s.SetEncoding(etUU);
         s.Body().Add("see the file");
         s.Attachments().Add(binary);
       }},
      {"HTML, inline image, attachment, Reply-To and own fields",
       [&](TSMTP& s) {
         s.SetHTMLBody("<p>.dot</p>\n.\n<img src=\"cid:logo.png\">");
         s.AddInlineImage(image);
         s.Attachments().Add(text);
         s.SetReplyTo("help@site");
         s.AddHeader("X-Campaign", "spring");
       },
       "\r\n<p>.dot</p>\r\n.\r\n<img"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSmtpPeer server;
    TSMTP one;
    AimAt(one, server);
    // Saving and sending happen at different moments. With the real clock and a new identifier for
    // each message the two could not be equal byte for byte.
    one.DateSource = [] { return std::string(kPinnedDate); };
    one.MessageIdSource = [](const std::string& domain) { return "<id@" + domain + ">"; };
    c.set(one);
    const std::string path = folder.PathOf("saved.eml");
    // The file is written before the server starts, so saving cannot depend on a connection.
    one.SaveMessage(path);
    server.Start();
    EXPECT_EQ(RunSend(one), Outcome{});
    EXPECT_TRUE(server.WaitDone(5000));
    // In text mode Windows would turn CR LF into LF while reading, and the comparison would fail.
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    const std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(saved == server.Message()) << "saved:\n" << saved << "\nreceived:\n" << server.Message();
    // The file's lines are the message's own: CR LF everywhere, no stuffing
    // (which the wire had).
    if (!c.mustHold.empty()) {
      // Message() is the text with the stuffing taken out, RawData() is what the wire carried.
      // There ".starts with a dot" has become "..starts with a dot", so the given lines are in the
      // file but must not be found in the raw data.
      EXPECT_NE(saved.find(c.mustHold), std::string::npos);
      EXPECT_EQ(server.RawData().find(c.mustHold), std::string::npos);
    }
    // Each LF needs a CR before it and each CR an LF after it. The index tests come first, so a
    // break at either end of the file is not read past.
    for (std::size_t i = 0; i < saved.size(); ++i) {
      if (saved[i] == '\n') {
        EXPECT_TRUE(i > 0 && saved[i - 1] == '\r') << "bare LF at " << i;
      }
      if (saved[i] == '\r') {
        EXPECT_TRUE(i + 1 < saved.size() && saved[i + 1] == '\n') << "bare CR at " << i;
      }
    }
  }
}

TEST_F(RichMessageTest, SavingToAFolderThatIsNotThereRaisesAndConnectsNowhere) {
  smtp.Body().Add("x");
  EXPECT_THROW(smtp.SaveMessage(folder.PathOf("no/such/folder/m.eml")), EFOpenError);
  // A folder's own name cannot become the file; nothing is left beside it.
  const std::string inner = folder.PathOf("inner");
  std::filesystem::create_directory(inner);
  try {
    smtp.SaveMessage(inner);
    ADD_FAILURE() << "saved over a folder";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.Message(), "Cannot create file \"" + inner + "\"");
  }
  // The one entry is the folder "inner" itself. Any file left by either failed save, such as a
  // temporary one, would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.PathOf("")), std::filesystem::directory_iterator()), 1);
  EXPECT_EQ(peer.Connections(), 0);
}

}  // namespace
}  // namespace smtpqel::testing_support
