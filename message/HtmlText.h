// The plain-text version of an HTML body, for the text part of a
// multipart/alternative message whose script gave only HTML (RFC 2046 5.1.4:
// the simplest form first). It is what a reader of the text part expects,
// not a rendering: tags are dropped, character references decoded, block
// elements and <br> end lines, paragraphs and headings are set apart by a
// blank line, and a link becomes "text (URL)". The contents of script,
// style, head and title elements are left out; whitespace collapses as a
// browser collapses it, except inside <pre>.
#pragma once

#include <string>
#include <string_view>

namespace smtpqel {

// The text of html with CR LF line breaks and no blank line at either end.
// Character references become UTF-8 when utf8 is set, else Latin-1 bytes (a
// reference beyond Latin-1 then stays as written).
std::string PlainTextOfHtml(std::string_view html, bool utf8);

}  // namespace smtpqel
