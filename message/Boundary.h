// The multipart boundary: eight characters, each a digit from "0" to "8".
//
// The digits come from the system's cryptographic random source, so nobody
// who sees one message (or knows when another was made) can predict the next
// boundary and forge a part with it. A boundary is still only safe when no
// line of the content starts with "--" and it (RFC 2046, section 5.1.1); the
// component checks that and draws again.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/StringList.h"

namespace smtpqel {

// Fills a buffer with random bytes.
using TRandomSource = std::function<void(void* buffer, std::size_t count)>;

// Eight digits "0" to "8" drawn evenly from the source's bytes.
std::string BoundaryFromRandom(const TRandomSource& source);
// True when a line of lines (or a piece of one between line breaks) starts
// with "--" and the boundary.
bool BoundaryOccursIn(std::string_view boundary, const TStringList& lines);
// Eight characters, each a digit from "0" to "8", from the system's random
// source. Safe to call from several threads at once.
std::string MakeBoundary();

}  // namespace smtpqel
