#include "message/PartLines.h"

#include <cstdint>
#include <string_view>

#include "encoders/UUCode.h"
#include "encoders/Utf8.h"
#include "message/AttachmentNames.h"
#include "message/EncodedWords.h"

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

namespace {

// Each UTF-8 character (or, in text that is not UTF-8, each byte) beyond
// ASCII as one "_".
std::string AsciiForm(std::string_view name) {
  const bool utf8 = IsValidUtf8(name);
  std::string ascii;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      ascii += static_cast<char>(c);
      continue;
    }
    ascii += '_';
    if (utf8) i += Utf8Lead(c).continuations;
  }
  return ascii;
}

}  // namespace

std::string UUBeginLine(const std::string& path) {
  return "begin 600 " + AsciiForm(LowerAscii(OneLineName(FileNameOfPath(path))));
}

std::string UUNameNote(const std::string& path) {
  const std::string name = OneLineName(FileNameOfPath(path));
  if (IsAscii(name)) return "";
  return "The next file is \"" + name + "\" (named \"" + AsciiForm(LowerAscii(name)) + "\" in its begin line).";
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
