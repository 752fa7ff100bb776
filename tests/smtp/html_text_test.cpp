// The text version of an HTML body: what a reader of the text part expects
// to see for each construct, as a table of HTML and the exact text.
#include <gtest/gtest.h>

#include <string>

#include "message/HtmlText.h"

namespace smtpqel {
namespace {

// Runs PlainTextOfHtml over a table of HTML fragments and compares the result byte for byte with
// the text expected, so blanks and CR LF line breaks have to match exactly. The rows share no
// state: a call gets one fragment and a flag and returns the text. With the flag true the result
// is UTF-8, as the row with named references shows; a second test passes false and expects Latin-1
// bytes. There a character that does not fit in one byte keeps the form it had in the HTML.
TEST(HtmlText, WhatAReaderExpectsForEachConstruct) {
  const struct {
    const char* name;
    std::string html, text;
  } cases[] = {
      {"tags dropped, blanks collapsed", "<b>Hello</b>,\n   <i>world</i>  !", "Hello, world !"},
      {"paragraphs set apart by one blank line", "<p>One</p>\n<p>Two</p><p></p><p>Three</p>",
       "One\r\n\r\nTwo\r\n\r\nThree"},
      {"br ends a line, two br leave an empty one", "a<br>b<br/>c<BR />\n<br>d", "a\r\nb\r\nc\r\n\r\nd"},
      {"block elements end lines", "<div>a</div><div>b</div><ul><li>x</li><li>y</li></ul>end",
       "a\r\nb\r\nx\r\ny\r\nend"},
      {"headings are paragraphs", "<h1>Title</h1>Text", "Title\r\n\r\nText"},
      {"link as text (URL)", "See <a href=\"https://example.org/a?x=1&amp;y=2\">the site</a>.",
       "See the site (https://example.org/a?x=1&y=2)."},
      {"link whose text is its URL", "<a href='https://example.org'>https://example.org</a>", "https://example.org"},
      {"mail link", "<a href=\"mailto:ann@example.org\">ann@example.org</a>", "ann@example.org"},
      {"link without text", "Go <a href=https://example.org/x><img src=\"cid:logo.png\"></a> now",
       "Go https://example.org/x now"},
      {"page anchors stay text", "<a href=\"#top\">Top</a>", "Top"},
      {"named and numeric references", "&lt;tag&gt; &amp; &quot;q&quot; &#65;&#x42; caf&eacute; &euro;5",
       "<tag> & \"q\" AB caf\xC3\xA9 \xE2\x82\xAC" "5"},
      {"unknown references and lone ampersands stay", "AT&T &bogus; &#xZZ; a & b", "AT&T &bogus; &#xZZ; a & b"},
      {"no-break spaces do not collapse", "a&nbsp;&nbsp;b", "a  b"},
      {"script, style, head and title are not text",
       "<html><head><title>T</title><style>p{color:red}</style></head><body><script>var a = '<p>';</script>Body</body></html>",
       "Body"},
      {"comments are dropped", "a<!-- <p>hidden</p> -->b", "ab"},
      {"pre keeps its lines and blanks", "<pre>  x = 1\n  y = 2</pre>after", "  x = 1\r\n  y = 2\r\n\r\nafter"},
      {"table cells apart, rows on lines", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>",
       "a b\r\nc"},
      {"an image's alt text", "Logo: <img src=\"cid:logo.png\" alt=\"ACME\">", "Logo: ACME"},
      {"a lone < is text", "1 < 2 and 3 > 2", "1 < 2 and 3 > 2"},
      {"a quoted > inside a tag", "<a title=\"a>b\" href=\"u\">x</a>", "x (u)"},
      {"blank lines at both ends go", "<p></p><br><p>x</p><br><br>", "x"},
      {"UTF-8 text passes", "Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all the rows that differ,
    // and the name tells them apart.
    EXPECT_EQ(PlainTextOfHtml(c.html, true), c.text) << c.name;
  }
}

// &eacute; is U+00E9 and &#255; is U+00FF, so both become a single byte, E9 and FF. The euro is
// U+20AC, above FF, and comes out as the reference that was written, named or numeric.
TEST(HtmlText, Latin1OutputTakesReferencesItCanHold) {
  EXPECT_EQ(PlainTextOfHtml("caf&eacute; &#255; &euro; &#x20AC;", false), "caf\xE9 \xFF &euro; &#x20AC;");
}

}  // namespace
}  // namespace smtpqel
