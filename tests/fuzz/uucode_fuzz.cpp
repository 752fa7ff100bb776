// TUUCode over arbitrary bytes: every line decodes by its count character to
// the bytes it stands for, 45 to a full line ("M" and 60 characters), the
// last line carrying the rest and no line at all when nothing is left; the
// chunk loop must behave as ChunkLoopModel.h says for any block size, start,
// progress step and cancel.
//
// Input: four settings bytes (see ChunkRunFromSettings and TChunkInput),
// then the source.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoders/UUCode.h"
#include "fuzz/ChunkLoopModel.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/LineDecoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace smtpqel_fuzz;
  const TSettings settings(data, size, 4);
  const TChunkInput input(settings);
  const std::vector<std::string> lines =
      CheckChunkEncoder<smtpqel::TUUCode>(settings, input, TChunkFormat{45, false, false});
  const std::string_view source = input.source;

  // One line per 45 bytes begun; the caller's closing line is the only
  // zero-count line, so the encoder writes none.
  FUZZ_CHECK(lines.size() == (source.size() + 44) / 45);
  std::string decoded;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const bool last = i + 1 == lines.size();
    const std::size_t count = last ? source.size() - i * 45 : 45;
    FUZZ_CHECK(line.size() <= 61);
    FUZZ_CHECK(!line.empty() && line[0] == smtpqel::TUUCode::Alphabet[count]);
    const std::optional<std::string> bytes = DecodeUULine(line);
    FUZZ_CHECK(bytes.has_value());
    FUZZ_CHECK(bytes->size() == count);
    decoded += *bytes;
  }
  FUZZ_CHECK(decoded == source);
  return 0;
}
