// What the parts of a message say about an attachment file: its name as taken
// from the path, that name as a header's quoted string, its name in a
// uuencode "begin" line, and whether its content type counts as text.
#pragma once

#include <string>
#include <string_view>

namespace smtpqel {

// The part of path after its last folder separator: "\" or ":" (a drive) on
// Windows, "/" alone on the posix build (where "\" and ":" are ordinary
// characters of a file name); the whole path when it holds none.
std::string FileNameOfPath(std::string_view path);
// name with CR, LF and NUL turned into blanks, so that it stays on the one line
// that carries it (a part header or a uuencode "begin" line).
std::string OneLineName(std::string_view name);
// name between double quotes as an RFC 5322 quoted string: a double quote or
// a backslash gets a backslash in front, CR, LF and NUL become blanks, so no
// name can end the header or start a new one.
std::string QuotedString(std::string_view name);
// name with the letters A to Z in lower case, nothing else changed.
std::string LowerAscii(std::string_view name);
// True when the content type's first five characters, upper-cased (letters a
// to z only), are "TEXT/": such attachments go quoted-printable.
bool IsTextualContentType(std::string_view contentType) noexcept;
// The Content-ID of an inline image (what the HTML names as "cid:ID"): the
// file's base name, with every character that cannot stand in a message
// identifier (RFC 5322 atext and ".") turned into "_"; "image" for an empty
// name.
std::string ContentIdOfPath(std::string_view path);

}  // namespace smtpqel
