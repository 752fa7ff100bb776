// The attachment parts of a multipart/mixed message (RFC 2045, 2046), each
// opening with the boundary line, the last closing the multipart.
//
// Textual parts differ from the plain layout in two points, both so that the
// part decodes to exactly the file's bytes: when the file does not end with
// CR LF, its last encoded line gets a soft line break (otherwise the line
// break in front of the next boundary would be added to the file); and a
// textual part that is not the last has no empty line after its encoded
// lines (the empty line that precedes the next part already ends it). File
// names in part headers are quoted strings, beyond ASCII per RFC 2231.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "message/MessagePart.h"
#include "platform/StringList.h"

namespace smtpqel {

// One attachment as preparing found it.
struct TAttachmentFile {
  std::string path, contentType, charSet;
  bool textual = false;
  bool softEnd = false;            // textual, and the file does not end with CR LF
  std::uint64_t streamedSize = 0;  // a large file, encoded as the message is written
  TStringList lines;               // the encoded lines of a file that is not streamed
};

std::vector<TMessagePart> MimeAttachmentParts(const std::vector<TAttachmentFile>& files, const std::string& boundary);

}  // namespace smtpqel
