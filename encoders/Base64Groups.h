// Internal to encoders/: the Base64 characters of whole 3-byte groups, by the
// fastest loop the processor runs (AVX2 or SSSE3 on x86, chosen once at run
// time; the portable table loop elsewhere). Every loop gives the same bytes and
// reads no byte past the input it is given, so any of them may be asked for by
// name to be compared with the others.
#pragma once

#include <cstddef>

namespace smtpqel::encoders_detail {

enum class Base64Kernel { Portable, Ssse3, Avx2 };

// Whether this processor runs the kernel (Portable always).
bool Base64KernelRuns(Base64Kernel kernel);
// The fastest kernel this processor runs, decided on the first call.
Base64Kernel BestBase64Kernel();

// Writes the 4 characters of each of `groups` groups of in to out (exactly
// groups * 3 bytes read, groups * 4 written); returns the end of the output.
// The kernel must be one that runs.
char* EncodeBase64Groups(const unsigned char* in, std::size_t groups, char* out, Base64Kernel kernel);

// The padded Base64 of n bytes (groups by the kernel, a last short group with
// "=" after it), (n + 2) / 3 * 4 characters; returns the end of the output.
char* EncodeBase64Padded(const unsigned char* in, std::size_t n, char* out, Base64Kernel kernel);
inline char* EncodeBase64Padded(const unsigned char* in, std::size_t n, char* out) {
  return EncodeBase64Padded(in, n, out, BestBase64Kernel());
}

}  // namespace smtpqel::encoders_detail
