// TBase64 over arbitrary bytes: the lines must decode back to the source from
// its starting position on, 57 bytes to a full line of 76 characters and a
// last line (empty after a multiple of 57 bytes) for the rest; the chunk
// loop must behave as ChunkLoopModel.h says for any block size, start,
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

#include "encoders/Base64.h"
#include "fuzz/ChunkLoopModel.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/LineDecoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace smtpqel_fuzz;
  const TSettings settings(data, size, 4);
  const TChunkInput input(settings);
  const std::vector<std::string> lines =
      CheckChunkEncoder<smtpqel::TBase64>(settings, input, TChunkFormat{57, true, true});
  const std::string_view source = input.source;

  // One line per 57 bytes, and one more for the rest, empty when nothing is left.
  FUZZ_CHECK(lines.size() == source.size() / 57 + 1);
  std::string decoded;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const bool last = i + 1 == lines.size();
    FUZZ_CHECK(line.size() <= 76);
    FUZZ_CHECK(line.size() == (last ? (source.size() % 57 + 2) / 3 * 4 : 76));
    const std::optional<std::string> bytes = DecodeBase64Line(line);
    FUZZ_CHECK(bytes.has_value());
    FUZZ_CHECK(bytes->size() == (last ? source.size() % 57 : 57));
    decoded += *bytes;
  }
  FUZZ_CHECK(decoded == source);
  return 0;
}
