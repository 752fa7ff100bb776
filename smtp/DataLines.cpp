#include "smtp/DataLines.h"

namespace smtpqel {

namespace {

void AppendLines(std::string_view item, std::string& wire, bool dotStuff) {
  std::size_t start = 0;
  for (;;) {
    std::size_t brk = item.find_first_of("\r\n", start);
    std::string_view piece = item.substr(start, brk == std::string_view::npos ? std::string_view::npos : brk - start);
    if (dotStuff && !piece.empty() && piece.front() == '.') wire += '.';
    wire.append(piece);
    wire.append("\r\n", 2);
    if (brk == std::string_view::npos) return;
    start = brk + 1;
    if (item[brk] == '\r' && start < item.size() && item[start] == '\n') ++start;
  }
}

}  // namespace

void AppendDataLines(std::string_view item, std::string& wire) { AppendLines(item, wire, true); }

void AppendMessageLines(std::string_view item, std::string& text) { AppendLines(item, text, false); }

}  // namespace smtpqel
