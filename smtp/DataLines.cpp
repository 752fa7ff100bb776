#include "smtp/DataLines.h"

#include <cstring>

namespace smtpqel {

namespace {

// The next CR or LF at or after from, or end: two vectorised searches, each
// done again only once the session passed the break it found (a character by
// character search of every line cost more than the rest of a send).
class LineBreakFinder {
 public:
  LineBreakFinder(const char* begin, const char* end) : end_(end), cr_(Find(begin, '\r')), lf_(Find(begin, '\n')) {}

  const char* Next(const char* from) {
    if (cr_ < from) cr_ = Find(from, '\r');
    if (lf_ < from) lf_ = Find(from, '\n');
    return cr_ < lf_ ? cr_ : lf_;
  }

 private:
  const char* Find(const char* from, char c) const {
    const void* hit = from < end_ ? std::memchr(from, c, static_cast<std::size_t>(end_ - from)) : nullptr;
    return hit != nullptr ? static_cast<const char*>(hit) : end_;
  }

  const char* end_;
  const char* cr_;
  const char* lf_;
};

void AppendLine(const char* begin, const char* end, std::string& wire, bool dotStuff) {
  if (dotStuff && begin != end && *begin == '.') wire += '.';
  wire.append(begin, static_cast<std::size_t>(end - begin));
  wire.append("\r\n", 2);
}

}  // namespace

void AppendLines(std::string_view item, std::string& wire, bool dotStuff) {
  const char* p = item.data();
  const char* const end = p + item.size();
  LineBreakFinder breaks(p, end);
  for (;;) {
    const char* brk = breaks.Next(p);
    AppendLine(p, brk, wire, dotStuff);
    if (brk == end) return;
    p = brk + 1;
    if (*brk == '\r' && p != end && *p == '\n') ++p;
  }
}

void AppendDataLines(std::string_view item, std::string& wire) { AppendLines(item, wire, true); }

void AppendMessageLines(std::string_view item, std::string& text) { AppendLines(item, text, false); }

void AppendEncodedLine(std::string_view line, std::string& wire) {
  // Built by the encoders and the part headers, so never holding a break;
  // if one ever did, the full filter keeps the wire clean all the same.
  if (line.find('\r') != std::string_view::npos || line.find('\n') != std::string_view::npos) {
    AppendDataLines(line, wire);
    return;
  }
  AppendLine(line.data(), line.data() + line.size(), wire, true);
}

}  // namespace smtpqel
