// TQuotedPrintable over arbitrary bytes, read in blocks of any size from a
// source that may hand out fewer bytes than asked.
//
// The output carries no trace of which line break ended a paragraph, so the
// exact inverse is taken at the level of paragraphs: the source is cut into
// paragraphs by the encoder's rules (CR LF is one break, every other lone CR
// or LF a break of its own, the source's last byte is always data), and the
// lines, decoded and joined at their soft breaks, must give those paragraphs
// one for one. Every line is at most 76 characters with at most 75 before a
// soft break (the last line of a paragraph too, so a caller may add one), no
// line ends in a literal blank, and each soft break comes only where the
// next character would not have fitted (and never right before a hard one). Paragraphs have no length limit.
//
// Input: five settings bytes, then the source.
//   0: BlockSize (0 to 762 in steps of 3; 0xFE the default; 0xFF the largest)
//   1: the position the source starts at (0 to 127)
//   2: at most this many bytes per read (0: as many as asked)
//   3: bit 0 sets Canceled before Encode; bit 1 repeats the source to the
//      length byte 4 gives; bits 2 to 7 set Canceled from ProcessMessages
//      at that call (0: never)
//   4: the repeated length, 24,560 to 24,815 bytes (paragraphs longer than
//      the classic encoder's limit)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoders/QuotedPrintable.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/LineDecoders.h"
#include "platform/Stream.h"
#include "platform/StringList.h"

namespace {

using smtpqel::TQuotedPrintable;
using smtpqel_fuzz::TQPLine;

// A memory stream that hands out at most `most` bytes per read.
class TTrickleStream final : public smtpqel::TStream {
 public:
  TTrickleStream(std::string_view bytes, std::size_t most) : inner_(bytes), most_(most) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    return inner_.Read(buffer, most_ == 0 ? count : std::min(count, most_));
  }
  std::uint64_t Position() const override { return inner_.Position(); }
  void SetPosition(std::uint64_t position) override { inner_.SetPosition(position); }
  std::uint64_t Size() const override { return inner_.Size(); }

 private:
  smtpqel::TMemoryStream inner_;
  std::size_t most_;
};

struct TParagraph {
  std::string text;
  std::size_t begin = 0;  // offset of its first byte
  std::size_t end = 0;    // one past its line break
};

// The source cut into paragraphs, one byte at a time as the rules read it.
std::vector<TParagraph> ModelParagraphs(std::string_view s) {
  std::vector<TParagraph> out;
  std::size_t i = 0;
  do {
    TParagraph p;
    p.begin = i;
    while (i < s.size()) {
      const char c = s[i++];
      if (i == s.size()) {  // the source's last byte: data, whatever it is
        p.text += c;
        break;
      }
      if (c == '\n') break;
      if (c == '\r') {
        if (s[i] == '\n') ++i;  // CR LF: one break
        break;
      }
      p.text += c;
    }
    p.end = i;
    out.push_back(std::move(p));
  } while (i < s.size());
  return out;
}

// The length of the first character's encoding in a line.
std::size_t FirstTokenLength(std::string_view line) { return !line.empty() && line.front() == '=' ? 3 : 1; }

// The lines of one paragraph: decoded and joined they give its text, and
// every soft break stands where the next character would not have fitted.
void CheckFold(std::string_view text, const std::vector<std::string_view>& lines, const std::vector<TQPLine>& pieces) {
  std::string joined;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    joined += pieces[k].bytes;
    FUZZ_CHECK(lines[k].size() <= (pieces[k].soft ? TQuotedPrintable::kMaxLineLength : TQuotedPrintable::kMaxLineData));
    if (pieces[k].soft) {
      FUZZ_CHECK(k + 1 < pieces.size());
      FUZZ_CHECK(!lines[k + 1].empty());  // a soft break only in front of more text
      FUZZ_CHECK(lines[k].size() - 1 + FirstTokenLength(lines[k + 1]) > TQuotedPrintable::kMaxLineData);
    }
  }
  FUZZ_CHECK(joined == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const smtpqel_fuzz::TSettings settings(data, size, 5);
  std::size_t blockSize = static_cast<std::size_t>(settings[0]) * 3;
  if (settings[0] == 0xFE) blockSize = TQuotedPrintable::kDefaultBlockSize;
  if (settings[0] == 0xFF) blockSize = static_cast<std::size_t>(-1);
  const std::size_t position = settings[1] % 128;
  const std::size_t most = settings[2];
  const bool cancelBefore = (settings[3] & 1) != 0;
  const bool repeat = (settings[3] & 2) != 0;
  const std::size_t cancelAtRead = settings[3] >> 2;

  std::string bytes(settings.Payload());
  if (repeat && !bytes.empty()) {
    const std::size_t length = 24560 + settings[4];
    const std::string unit = bytes;
    while (bytes.size() < length) bytes += unit;
    bytes.resize(length);
  }
  const std::string_view source = position < bytes.size() ? std::string_view(bytes).substr(position) : std::string_view();
  const std::vector<TParagraph> paragraphs = ModelParagraphs(source);

  // Where the run must stop: after the paragraph during which Canceled was
  // set. A read that looks past a CR at the end of a block (for the LF that
  // may follow) belongs to the paragraph that CR ends.
  std::size_t stop = paragraphs.size() - 1;
  if (cancelBefore) stop = 0;
  if (cancelAtRead != 0) {
    std::size_t offset = 0;
    for (std::size_t read = 1; offset < source.size(); ++read) {
      if (read == cancelAtRead) {
        const std::size_t at = offset > 0 && source[offset - 1] == '\r' ? offset - 1 : offset;
        std::size_t p = 0;
        while (paragraphs[p].end <= at) ++p;
        stop = std::min(stop, p);
        break;
      }
      std::size_t step = std::max<std::size_t>(blockSize, 1);
      if (most != 0) step = std::min(step, most);
      offset += std::min(step, source.size() - offset);
    }
  }
  const std::size_t expectedCount = stop + 1;

  TTrickleStream stream(bytes, most);
  stream.SetPosition(position);
  smtpqel::TStringList dest;
  const std::size_t prefill = settings[4] % 3;
  for (std::size_t i = 0; i < prefill; ++i) dest.Add("=kept");
  TQuotedPrintable encoder(stream, dest);
  encoder.BlockSize = blockSize;
  encoder.Canceled = cancelBefore;
  std::size_t reads = 0;
  encoder.ProcessMessages = [&] {
    if (++reads == cancelAtRead) encoder.Canceled = true;
  };
  encoder.Encode();
  // Encode never resets the flag.
  FUZZ_CHECK(encoder.Canceled == (cancelBefore || (cancelAtRead != 0 && reads >= cancelAtRead)));

  // Lines already in Dest stay in front; then one paragraph after another.
  FUZZ_CHECK(dest.Count() >= prefill);
  for (std::size_t i = 0; i < prefill; ++i) FUZZ_CHECK(dest[i] == "=kept");
  std::size_t decodedCount = 0;
  std::vector<TQPLine> pieces;
  std::vector<std::string_view> lines;
  for (std::size_t i = prefill; i < dest.Count(); ++i) {
    const std::string_view line = dest[i];
    std::optional<TQPLine> piece = smtpqel_fuzz::DecodeQPLine(line);
    FUZZ_CHECK(piece.has_value());
    const bool soft = piece->soft;
    pieces.push_back(std::move(*piece));
    lines.push_back(line);
    if (soft) continue;
    FUZZ_CHECK(decodedCount < expectedCount);
    CheckFold(paragraphs[decodedCount].text, lines, pieces);
    ++decodedCount;
    pieces.clear();
    lines.clear();
  }
  FUZZ_CHECK(pieces.empty());  // no paragraph left open by a soft break
  FUZZ_CHECK(decodedCount == expectedCount);
  return 0;
}
