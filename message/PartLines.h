// The fixed lines around an attachment's encoded content, and what the
// preparing of a part learns from its file: whether it is text that ends
// with a line break, which lines could meet a boundary.
#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "message/TextForm.h"
#include "platform/Stream.h"
#include "platform/StringList.h"

namespace smtpqel {

// "--" and the eight characters of a boundary.
constexpr std::size_t kBoundaryMarkerLength = 10;

// Keeps the boundary-length start of every line that starts with "--".
void CollectBoundaryMarkers(const TStringList& lines, std::set<std::string>& markers);
// Appends encoded to part; with softEnd the last line gets a soft break, so
// the text decodes without a line break after it (the one in front of the
// next boundary belongs to the boundary). Every encoded line leaves room for it.
void AddEncodedText(TStringList& part, const TStringList& encoded, bool softEnd);
// The "begin 600 name" line of a uuencoded block: the file's base name in
// lower case, on one line, in ASCII: each character beyond it is "_", since
// decoders take the name as it stands and a quoted-printable begin line is
// no begin line to them.
std::string UUBeginLine(const std::string& path);
// For a name beyond ASCII, the line in front of its block that gives the
// real name (the begin line holds only its ASCII form); "" for other names.
std::string UUNameNote(const std::string& path);
// The zero-count line and "end" after the data lines; unless last, an empty
// line parts the block from the next one.
void AddUUEnd(TStringList& lines, bool last);
// The rest of stream read and scanned as one text; with holdsDoubleHyphen,
// also whether "--" occurs anywhere in it (without, no line of it, nor of its
// quoted-printable form, can start with a boundary).
TTextScan ScanStream(TStream& stream, bool* holdsDoubleHyphen = nullptr);
// True when stream ends with CR LF; moves its position.
bool EndsWithCrLf(TStream& stream);

}  // namespace smtpqel
