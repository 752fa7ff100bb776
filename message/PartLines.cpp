#include "message/PartLines.h"

#include <cstdint>
#include <string_view>

#include "encoders/UUCode.h"
#include "message/AttachmentNames.h"

namespace smtpqel {

void CollectBoundaryMarkers(const TStringList& lines, std::set<std::string>& markers) {
  for (std::string_view line : lines) {
    if (line.size() >= kBoundaryMarkerLength && line.starts_with("--"))
      markers.emplace(line.substr(0, kBoundaryMarkerLength));
  }
}

void AddEncodedText(TStringList& part, const TStringList& encoded, bool softEnd) {
  const std::size_t count = encoded.Count();
  for (std::size_t k = 0; k < count; ++k) {
    if (softEnd && k + 1 == count) {
      part.Add(std::string(encoded[k]) + "=");
    } else {
      part.Add(encoded[k]);
    }
  }
}

std::string UUBeginLine(const std::string& path) {
  return "begin 600 " + LowerAscii(OneLineName(FileNameOfPath(path)));
}

void AddUUEnd(TStringList& lines, bool last) {
  lines.Add(TUUCode::Alphabet.substr(0, 1));
  lines.Add("end");
  if (!last) lines.Add("");
}

TTextScan ScanStream(TStream& stream, bool* holdsDoubleHyphen) {
  TTextScan scan;
  char buffer[64 * 1024];
  bool found = false;
  char previous = '\0';
  for (std::size_t got; (got = stream.Read(buffer, sizeof buffer)) > 0;) {
    const std::string_view block(buffer, got);
    scan.Feed(block);
    if (holdsDoubleHyphen && !found)
      found = (previous == '-' && block.front() == '-') || block.find("--") != std::string_view::npos;
    previous = block.back();
  }
  if (holdsDoubleHyphen) *holdsDoubleHyphen = found;
  return scan;
}

bool EndsWithCrLf(TStream& stream) {
  const std::uint64_t size = stream.Size();
  if (size < 2) return false;
  char last[2];
  stream.SetPosition(size - 2);
  return stream.Read(last, 2) == 2 && last[0] == '\r' && last[1] == '\n';
}

}  // namespace smtpqel
