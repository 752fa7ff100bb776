#include "encoders/Base64Groups.h"

#include "encoders/Base64.h"
#include "encoders/LineEncoding.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define SMTPQEL_BASE64_X86 1
#include <immintrin.h>
#endif

namespace smtpqel::encoders_detail {
namespace {

constexpr PairTable kPairs = MakePairTable(TBase64::Alphabet);

// The table loop. EncodeGroups reads 2 bytes past an even number of groups
// (its 8-byte loads), so the last group of an even count goes on its own.
char* EncodePortable(const unsigned char* in, std::size_t groups, char* out) {
  if (groups == 0) return out;
  std::size_t first = groups % 2 == 0 ? groups - 1 : groups;
  out = EncodeGroups(in, first, out, kPairs);
  if (first != groups) out = EncodeGroups(in + first * 3, 1, out, kPairs);
  return out;
}

#if SMTPQEL_BASE64_X86

// 12 bytes in the low lanes of v (each 16-bit pair of a 32-bit lane holding
// the bytes of one group, repeated as the shuffle arranged) to 16 indices of
// 6 bits, then to characters: each index range of the alphabet ('A'-'Z',
// 'a'-'z', '0'-'9', '+', '/') is the index plus one offset, looked up by a
// byte shuffle keyed on the range.
#define SMTPQEL_BASE64_INDICES(T, P, W)                                                         \
  T groupsOf = P##_and_si##W(v, P##_set1_epi32(0x0fc0fc00));                                 \
  T high = P##_mulhi_epu16(groupsOf, P##_set1_epi32(0x04000040));                            \
  T lowBits = P##_and_si##W(v, P##_set1_epi32(0x003f03f0));                                  \
  T low = P##_mullo_epi16(lowBits, P##_set1_epi32(0x01000010));                              \
  T indices = P##_or_si##W(high, low);                                                       \
  T range = P##_subs_epu8(indices, P##_set1_epi8(51));                                       \
  T upper = P##_cmpgt_epi8(P##_set1_epi8(26), indices);                                      \
  range = P##_or_si##W(range, P##_and_si##W(upper, P##_set1_epi8(13)));                      \
  T chars = P##_add_epi8(P##_shuffle_epi8(offsets, range), indices);

__attribute__((target("ssse3"))) char* EncodeSsse3(const unsigned char* in, std::size_t groups, char* out) {
  const __m128i spread = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                        '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  // A 16-byte load for 12 bytes: stop while 16 remain.
  for (; groups >= 6; groups -= 4, in += 12, out += 16) {
    __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), spread);
    SMTPQEL_BASE64_INDICES(__m128i, _mm, 128)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chars);
  }
  return EncodePortable(in, groups, out);
}

__attribute__((target("avx2"))) char* EncodeAvx2(const unsigned char* in, std::size_t groups, char* out) {
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m256i offsets = _mm256_setr_epi8(
      'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
      '+' - 62, '/' - 63, 'A', 0, 0, 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
      '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  // Two 16-byte loads, 12 bytes apart, one per lane: stop while 28 remain.
  for (; groups >= 10; groups -= 8, in += 24, out += 32) {
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
    __m256i v = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), spread);
    SMTPQEL_BASE64_INDICES(__m256i, _mm256, 256)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), chars);
  }
  return EncodeSsse3(in, groups, out);
}

#undef SMTPQEL_BASE64_INDICES

Base64Kernel DetectKernel() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return Base64Kernel::Avx2;
  if (__builtin_cpu_supports("ssse3")) return Base64Kernel::Ssse3;
  return Base64Kernel::Portable;
}

#else

Base64Kernel DetectKernel() { return Base64Kernel::Portable; }

#endif

}  // namespace

Base64Kernel BestBase64Kernel() {
  static const Base64Kernel best = DetectKernel();
  return best;
}

bool Base64KernelRuns(Base64Kernel kernel) { return static_cast<int>(kernel) <= static_cast<int>(BestBase64Kernel()); }

char* EncodeBase64Groups(const unsigned char* in, std::size_t groups, char* out, Base64Kernel kernel) {
#if SMTPQEL_BASE64_X86
  if (kernel == Base64Kernel::Avx2) return EncodeAvx2(in, groups, out);
  if (kernel == Base64Kernel::Ssse3) return EncodeSsse3(in, groups, out);
#endif
  (void)kernel;
  return EncodePortable(in, groups, out);
}

char* EncodeBase64Padded(const unsigned char* in, std::size_t n, char* out, Base64Kernel kernel) {
  const std::size_t groups = n / 3;
  out = EncodeBase64Groups(in, groups, out, kernel);
  const std::size_t tail = n % 3;
  if (tail != 0) {
    // The bits after the last byte are zero, as the classic zero-filled buffer has them.
    const unsigned char last[3] = {in[groups * 3], tail == 2 ? in[groups * 3 + 1] : static_cast<unsigned char>(0), 0};
    EncodeGroups(last, 1, out, kPairs);
    out[3] = '=';
    if (tail == 1) out[2] = '=';
    out += 4;
  }
  return out;
}

}  // namespace smtpqel::encoders_detail
