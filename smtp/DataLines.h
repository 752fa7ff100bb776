// How body and attachment lines travel inside DATA (RFC 5321, 2.3.8 and
// 4.5.2). This is the one place where message lines become wire bytes.
//
// A body item may hold line breaks of any kind; on the wire every line must
// end in CR LF, and a line that begins with "." must get one more "." in
// front, or a line "." would end the message early and the rest would be read
// as commands (SMTP smuggling). So each item is cut at CR LF, lone CR and lone
// LF, and every piece goes out as its own line, dot-stuffed. Nothing else in
// the text changes.
#pragma once

#include <string>
#include <string_view>

namespace smtpqel {

// Appends item to wire as one or more lines: each piece between line breaks
// (an item with k breaks gives k + 1 pieces, empty ones included), a leading
// "." doubled, each followed by CR LF.
void AppendDataLines(std::string_view item, std::string& wire);
// Appends one line made by an encoder or a part header (no line break in
// it): a leading "." doubled, then CR LF, without the search for breaks.
void AppendEncodedLine(std::string_view line, std::string& wire);
// The same cut into CR LF lines without the extra ".": the message as it is
// stored in a file, which the end marker does not concern.
void AppendMessageLines(std::string_view item, std::string& text);

}  // namespace smtpqel
