// The Base64 loops of every kind this processor runs (AVX2, SSSE3) against the
// portable table loop, byte for byte: each length 0 to 300 at each alignment 0
// to 31, and large random inputs. Input and output sit at the very end of
// their own allocations, so the sanitizers see any read or write past them.
#include "encoders/Base64Groups.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "encoders/Base64Text.h"

namespace {

using smtpqel::encoders_detail::Base64Kernel;
using smtpqel::encoders_detail::Base64KernelRuns;
using smtpqel::encoders_detail::EncodeBase64Padded;

struct Named {
  const char* name;
  Base64Kernel kernel;
};
const Named kFastKernels[] = {{"SSSE3", Base64Kernel::Ssse3}, {"AVX2", Base64Kernel::Avx2}};

// The encoding of bytes by kernel, written into an output block of exactly
// its size.
std::string Encode(const unsigned char* bytes, std::size_t n, Base64Kernel kernel) {
  const std::size_t length = (n + 2) / 3 * 4;
  auto out = std::make_unique<char[]>(length);
  char* end = EncodeBase64Padded(bytes, n, out.get(), kernel);
  EXPECT_EQ(static_cast<std::size_t>(end - out.get()), length);
  return std::string(out.get(), length);
}

std::vector<unsigned char> RandomBytes(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<unsigned char> bytes(n);
  for (auto& b : bytes) b = static_cast<unsigned char>(random());
  return bytes;
}

TEST(Base64Kernels, EveryLengthAndAlignmentAgreesWithThePortableLoop) {
  const std::vector<unsigned char> source = RandomBytes(300 + 31, 1);
  int ran = 0;
  for (const Named& fast : kFastKernels) {
    if (!Base64KernelRuns(fast.kernel)) continue;
    ++ran;
    for (std::size_t align = 0; align < 32; ++align) {
      for (std::size_t n = 0; n <= 300; ++n) {
        // The input ends where its allocation ends.
        auto block = std::make_unique<unsigned char[]>(align + n);
        std::memcpy(block.get() + align, source.data() + align, n);
        const unsigned char* in = block.get() + align;
        ASSERT_EQ(Encode(in, n, fast.kernel), Encode(in, n, Base64Kernel::Portable))
            << fast.name << ", " << n << " bytes at alignment " << align;
      }
    }
  }
  if (ran == 0) GTEST_SKIP() << "this processor runs neither SSSE3 nor AVX2";
}

// Every 6-bit value at every position of a vector: bytes made so that the
// indices count 0 to 63 through the input, then all bytes 0 to 255 each way.
TEST(Base64Kernels, EveryIndexAndByteValueAgrees) {
  std::vector<unsigned char> counting;
  for (int round = 0; round < 7; ++round)
    for (unsigned v = 0; v < 64; v += 4) {
      const unsigned a = (v + round) % 64, b = (v + 1 + round) % 64, c = (v + 2 + round) % 64, d = (v + 3 + round) % 64;
      counting.push_back(static_cast<unsigned char>((a << 2) | (b >> 4)));
      counting.push_back(static_cast<unsigned char>(((b & 15) << 4) | (c >> 2)));
      counting.push_back(static_cast<unsigned char>(((c & 3) << 6) | d));
    }
  std::vector<unsigned char> up, down;
  for (int v = 0; v < 256; ++v) {
    up.push_back(static_cast<unsigned char>(v));
    down.push_back(static_cast<unsigned char>(255 - v));
  }
  int ran = 0;
  for (const Named& fast : kFastKernels) {
    if (!Base64KernelRuns(fast.kernel)) continue;
    ++ran;
    for (const auto* bytes : {&counting, &up, &down})
      EXPECT_EQ(Encode(bytes->data(), bytes->size(), fast.kernel),
                Encode(bytes->data(), bytes->size(), Base64Kernel::Portable))
          << fast.name;
  }
  if (ran == 0) GTEST_SKIP() << "this processor runs neither SSSE3 nor AVX2";
}

TEST(Base64Kernels, LargeRandomInputsAgree) {
  int ran = 0;
  for (const Named& fast : kFastKernels) {
    if (!Base64KernelRuns(fast.kernel)) continue;
    ++ran;
    for (std::size_t n : {std::size_t{1} << 20, (std::size_t{3} << 20) + 1, std::size_t{5000011}}) {
      const std::vector<unsigned char> bytes = RandomBytes(n, n);
      EXPECT_EQ(Encode(bytes.data(), n, fast.kernel), Encode(bytes.data(), n, Base64Kernel::Portable))
          << fast.name << ", " << n << " bytes";
    }
  }
  if (ran == 0) GTEST_SKIP() << "this processor runs neither SSSE3 nor AVX2";
}

// The one-shot text goes through the same loops: a few values against the
// portable loop and RFC 4648's own vectors.
TEST(Base64Kernels, OneShotTextUsesTheSameBytes) {
  EXPECT_EQ(smtpqel::EncodeBase64Text("foobar"), "Zm9vYmFy");
  EXPECT_EQ(smtpqel::EncodeBase64Text("fooba"), "Zm9vYmE=");
  const std::vector<unsigned char> bytes = RandomBytes(1000, 7);
  const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  EXPECT_EQ(smtpqel::EncodeBase64Text(text), Encode(bytes.data(), bytes.size(), Base64Kernel::Portable));
}

}  // namespace
