// Messages with HTML, inline images, Reply-To and own header fields through a
// real SMTP server (aiosmtpd on loopback), taken apart by Python's email
// package: each structure must parse without defects, every "cid:" in the
// HTML must find its image, and every text must come back as it was given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/smtp/EndToEndFixture.h"

namespace smtpqel::testing_support {
namespace {

// The first bytes of a PNG file and some that are not text.
const std::string kLogo = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x07') + "end";
// This is 6 bytes of signature and 70 of 0xFF, a byte that never occurs in UTF-8, so the image
// comes back equal only if it is carried as binary data.
const std::string kChart = std::string("GIF89a", 6) + std::string(70, '\xFF');

// Each element tests one rule of the text version below: the title is dropped, the heading gets a
// blank line after it, br breaks the line, a link is followed by its address in parentheses,
// entities are decoded, and the images leave nothing. The two cid names must equal the file names
// the test writes, since those become the Content-IDs.
const std::string kHtml =
    "<html><head><title>News</title></head><body>\n"
    "<h1>Spring news</h1>\n"
    "<p>Hello <b>Ann</b>,<br>our <a href=\"https://example.org/offer?a=1&amp;b=2\">new offer</a> is here &amp; "
    "ready.</p>\n"
    "<p><img src=\"cid:logo.png\" alt=\"\"> <img src=\"cid:chart.gif\"></p>\n"
    "</body></html>\n";
// What a reader of the text part should see for kHtml.
const std::string kHtmlAsText =
    "Spring news\r\n\r\nHello Ann,\r\nour new offer (https://example.org/offer?a=1&b=2) is here & ready.\r\n";

// text with its line breaks as the wire carries them.
std::string WithCrLf(const std::string& text) {
  // The input must use LF alone: a CR LF already in it would come out as CR CR LF.
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

class RichEndToEnd : public EndToEndFixture {
 protected:
  RichEndToEnd() : EndToEndFixture("rich-e2e", "Rich") {}
};

// One object sends all the messages in turn, so each case also shows that nothing of the one
// before it is left.
TEST_F(RichEndToEnd, EveryStructureParsesAndItsPartsComeBack) {
  const std::string logo = folder.Write("logo.png", kLogo);
  const std::string chart = folder.Write("chart.gif", kChart);
  const std::string report = folder.Write("report.pdf", "%PDF-1.4 not really");
  const struct {
    const char* name;
    std::string body;                 // BodyText; "" asks for the text version
    std::string html;
    std::vector<std::string> images;  // inline
    std::vector<std::string> files;   // attached
    std::string structure, text;
  } cases[] = {
      {"HTML alone", "", kHtml, {}, {}, "multipart/alternative(text/plain,text/html)", kHtmlAsText},
      {"HTML with its own text", "Plain words.", kHtml, {}, {}, "multipart/alternative(text/plain,text/html)",
       "Plain words.\r\n"},
      {"HTML with inline images", "", kHtml, {logo, chart}, {},
       "multipart/alternative(text/plain,multipart/related(text/html,image/png,image/gif))", kHtmlAsText},
      {"HTML with an attachment", "", kHtml, {}, {report},
       "multipart/mixed(multipart/alternative(text/plain,text/html),application/pdf)", kHtmlAsText},
      {"HTML, inline images and an attachment", "Text.", kHtml, {logo, chart}, {report},
       "multipart/mixed(multipart/alternative(text/plain,multipart/related(text/html,image/png,image/gif)),"
       "application/pdf)",
       "Text.\r\n"},
      {"inline images without HTML", "See the logo.", "", {logo}, {}, "multipart/related(text/plain,image/png)",
       "See the logo.\r\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Whatever a case can set is emptied or replaced here. Without ClearInlineImages the logo of
    // the third case would still be there in the fifth, and adding it again would raise because
    // its Content-ID is taken.
    smtp.Body().Clear();
    // This runs for an empty body too, and the message must still get the text made from the HTML.
    smtp.Body().Add(c.body);
    smtp.SetHTMLBody(c.html);
    smtp.ClearInlineImages();
    for (const std::string& image : c.images) smtp.AddInlineImage(image);
    smtp.Attachments().Clear();
    for (const std::string& file : c.files) smtp.Attachments().Add(file);
    const InspectedMessage message = SendAndInspect("case-" + std::to_string(++n));
    EXPECT_EQ(message.structure, c.structure);
    EXPECT_EQ(message.body, c.text);
    EXPECT_EQ(message.bodyCharSet, "us-ascii");
    // The HTML already ends with a line break and the message adds one more, so the part comes
    // back with "</html>\r\n\r\n" at its end. Without HTML the field has to be empty.
    EXPECT_EQ(message.html, c.html.empty() ? "" : WithCrLf(c.html) + "\r\n");
    ASSERT_EQ(message.inlines.size(), c.images.size());
    for (std::size_t i = 0; i < c.images.size(); ++i) {
      // The index is enough to tell the images apart because every case that has any lists the
      // logo first.
      EXPECT_EQ(message.inlines[i].contentId, i == 0 ? "logo.png" : "chart.gif");
      EXPECT_EQ(message.inlines[i].contentType, i == 0 ? "image/png" : "image/gif");
      EXPECT_EQ(message.inlines[i].disposition, "inline");
      // Comparing inside EXPECT_TRUE keeps the raw image bytes out of a failure report.
      EXPECT_TRUE(message.inlines[i].bytes == (i == 0 ? kLogo : kChart)) << "image " << i;
    }
    // kHtml names both images even in the cases that add none, and there its references cannot
    // resolve, so they are checked only where HTML and images go together.
    if (!c.html.empty() && !c.images.empty()) {
      ASSERT_EQ(message.cidReferences.size(), 2u);
      for (const auto& [id, resolved] : message.cidReferences) EXPECT_TRUE(resolved) << "cid:" << id;
    }
    // Beside a text root a reader lists the images among the attachments too.
    ASSERT_EQ(message.parts.size(), c.files.size() + (c.html.empty() ? c.images.size() : 0));
    // With HTML the images are not listed among the parts, so the report is the first one.
    if (!c.files.empty()) {
      EXPECT_EQ(message.parts[0].bytes, "%PDF-1.4 not really");
    }
  }
}

TEST_F(RichEndToEnd, TextAndHtmlBeyondAsciiAndWithLongLinesComeBackAsTheyWere) {
  // The literal is split before "e" because a hex escape runs on through every hex digit, and
  // "\x9Fe" would be one escape. The 1200 letters exceed the 998 characters SMTP allows in a line,
  // "=3D" would decode to "=" if quoted-printable did not encode its equals sign, and a line with
  // a single dot would end DATA if it were sent bare.
  const std::string html = "<p>Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 " + std::string(1200, 'w') +
                           "</p>\n<p>--boundary-looking line, =3D and a dot:</p>\n.\n";
  smtp.SetCharSet(csUTF8);
  smtp.Body().Add("Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 text");
  smtp.SetHTMLBody(html);
  const InspectedMessage message = SendAndInspect("utf8");
  EXPECT_EQ(message.structure, "multipart/alternative(text/plain,text/html)");
  EXPECT_EQ(message.body, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 text\r\n");
  EXPECT_EQ(message.bodyCharSet, "utf-8");
  EXPECT_EQ(message.html, WithCrLf(html) + "\r\n");
}

TEST_F(RichEndToEnd, ReplyToAndOwnFieldsAppearOnceEach) {
  smtp.Body().Add("Hello.");
  smtp.SetCharSet(csUTF8);
  // The bar separates the display name from the address; the field has to come out as name and
  // address in angle brackets.
  smtp.SetReplyTo("Help Desk|help@site.example");
  smtp.AddHeader("X-Campaign", "spring");
  // Header fields are ASCII on the wire, so this value has to be encoded there and is compared
  // after decoding.
  smtp.AddHeader("X-Note", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln");
  smtp.AddHeader("List-Unsubscribe", "<mailto:off@site.example?subject=unsubscribe>, <https://site.example/off/"
                                     "a-rather-long-path-so-the-field-folds>");
  // Two sends from one object: nothing is written twice into the second.
  SendAndInspect("first");
  const InspectedMessage message = SendAndInspect("second");
  // Returns a copy of the first field with exactly this name, or a default one if there is none,
  // so the checks below need no separate test for a missing field.
  const auto field = [&message](const std::string& name) {
    for (const auto& f : message.headers) {
      if (f.name == name) return f;
    }
    return InspectedMessage::Field{};
  };
  EXPECT_EQ(field("Reply-To").count, 1);
  EXPECT_EQ(field("Reply-To").value, "Help Desk <help@site.example>");
  EXPECT_EQ(field("X-Campaign").count, 1);
  EXPECT_EQ(field("X-Campaign").value, "spring");
  EXPECT_EQ(field("X-Note").count, 1);
  EXPECT_EQ(field("X-Note").value, "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln");
  EXPECT_EQ(field("List-Unsubscribe").count, 1);
  // The field is far longer than the usual 78 characters and is folded at a blank. Unfolding must
  // give back that one blank and no more.
  EXPECT_EQ(field("List-Unsubscribe").value, "<mailto:off@site.example?subject=unsubscribe>, "
                                             "<https://site.example/off/a-rather-long-path-so-the-field-folds>");
}

}  // namespace
}  // namespace smtpqel::testing_support
