// The two encoders that cut their source into fixed chunks, one line each
// (TBase64: 57 bytes, TUUCode: 45), held to the same cases: agreement with the
// bit-array method on every byte value at every offset and every length up to
// five lines, and the same lines whatever block size the source is read in.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "EncoderOracles.h"
#include "EncoderTestSupport.h"
#include "encoders/Base64.h"
#include "encoders/UUCode.h"

namespace {

using encoder_test::EncodeBytes;
using smtpqel::TBase64;
using smtpqel::TUUCode;
using Lines = std::vector<std::string>;

// Each encoder's reference and the seeds of its random sources.
template <class Encoder>
struct ChunkCase;

template <>
struct ChunkCase<TBase64> {
  static Lines Oracle(std::string_view data) { return oracle::Base64(data); }
  static constexpr std::uint32_t kPrefixSeed = 1;
  static constexpr std::uint32_t kLargeSeed = 3;
};

template <>
struct ChunkCase<TUUCode> {
  static Lines Oracle(std::string_view data) { return oracle::UU(data); }
  static constexpr std::uint32_t kPrefixSeed = 2;
  static constexpr std::uint32_t kLargeSeed = 4;
};

template <class Encoder>
class ChunkEncoder : public testing::Test {};

class ChunkEncoderNames {
 public:
  template <class Encoder>
  static std::string GetName(int) {
    return std::is_same_v<Encoder, TBase64> ? "Base64" : "UUCode";
  }
};

using ChunkEncoders = testing::Types<TBase64, TUUCode>;
TYPED_TEST_SUITE(ChunkEncoder, ChunkEncoders, ChunkEncoderNames);

// Every byte value at every offset of a line, every length up to five lines.
TYPED_TEST(ChunkEncoder, AgreesWithTheBitArrayMethod) {
  using Case = ChunkCase<TypeParam>;
  constexpr std::size_t chunk = TypeParam::kChunkBytes;
  std::string bytes;
  for (std::size_t i = 0; i < 2 * 256 + chunk; ++i) bytes += static_cast<char>(i & 0xFF);
  for (std::size_t offset = 0; offset < chunk; ++offset) {
    std::string data = bytes.substr(offset, 256 + 3);
    ASSERT_EQ(EncodeBytes<TypeParam>(data), Case::Oracle(data)) << "offset " << offset;
  }
  std::string random = oracle::RandomBytes(chunk * 5 + 3, Case::kPrefixSeed);
  for (std::size_t size = 0; size <= random.size(); ++size) {
    std::string data = random.substr(0, size);
    ASSERT_EQ(EncodeBytes<TypeParam>(data), Case::Oracle(data)) << "size " << size;
  }
}

// The block size changes how the source is read, never what comes out.
TYPED_TEST(ChunkEncoder, BlockSizeSweep) {
  using Case = ChunkCase<TypeParam>;
  constexpr std::size_t chunk = TypeParam::kChunkBytes;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, chunk, chunk + 1, chunk * 7, chunk * 7 + 13}) {
    std::string data = oracle::RandomBytes(size, static_cast<std::uint32_t>(size));
    Lines expected = Case::Oracle(data);
    for (std::size_t block = 1; block <= chunk * 9; ++block)
      ASSERT_EQ(EncodeBytes<TypeParam>(data, block), expected) << "size " << size << " block " << block;
  }
  std::string large = oracle::RandomBytes(chunk * 4096 * 3 + 100, Case::kLargeSeed);
  Lines expected = EncodeBytes<TypeParam>(large);
  for (std::size_t block : {chunk * 1000, chunk * 4096, chunk * 5000, std::size_t{1} << 20})
    EXPECT_EQ(EncodeBytes<TypeParam>(large, block), expected) << block;
}

}  // namespace
