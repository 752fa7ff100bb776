// Base64 of bytes already in memory, beside the tools of the machine on the
// same bytes in a file in tmpfs, in one run, ours and theirs taking turns:
//   TBase64 from a memory stream into a string list (76-character lines)
//   `base64 -w 76 FILE > /dev/null` (coreutils)      goal: ours >= 2x it
//   `cat FILE > /dev/null`                           the limit: moving the bytes
// Every figure is the best of `--runs` runs.
//
// Usage: base64_memory_bench [--dir DIR (default /dev/shm)] [--mib N] [--runs N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "encoders/Base64.h"
#include "encoders/Base64Groups.h"
#include "platform/Stream.h"
#include "platform/StringList.h"

namespace {

namespace fs = std::filesystem;

const char* KernelName(smtpqel::encoders_detail::Base64Kernel kernel) {
  switch (kernel) {
    case smtpqel::encoders_detail::Base64Kernel::Avx2: return "AVX2";
    case smtpqel::encoders_detail::Base64Kernel::Ssse3: return "SSSE3";
    default: return "portable";
  }
}

double Tool(const std::vector<std::string>& args) {
  bench::ChildResult r = bench::RunChild(args, false);
  if (r.status != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", args[0].c_str(), r.status);
    std::exit(1);
  }
  return r.seconds;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = "/dev/shm";
  std::uint64_t mib = 100;
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    else if (std::strcmp(argv[i], "--mib") == 0) mib = std::strtoull(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  const std::size_t bytes = static_cast<std::size_t>(mib << 20);
  std::string data(bytes, '\0');
  std::mt19937_64 random(20240601);
  for (std::size_t i = 0; i + 8 <= bytes; i += 8) {
    const std::uint64_t word = random();
    std::memcpy(&data[i], &word, 8);
  }
  const fs::path file = dir / ("smtpqel-base64-bench-" + std::to_string(getpid()) + ".bin");
  std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));

  smtpqel::TMemoryStream source(data);
  std::uint64_t encodedBytes = 0;
  auto ours = [&] {
    source.SetPosition(0);
    smtpqel::TStringList dest;
    smtpqel::TBase64 encoder(source, dest);
    const auto start = bench::Clock::now();
    encoder.Encode();
    const double seconds = bench::Seconds(bench::Clock::now() - start);
    encodedBytes = dest.TextSize();
    return seconds;
  };
  double best[3] = {1e300, 1e300, 1e300};
  ours();  // warm the allocator and the file's pages
  Tool({"cat", file.string()});
  for (int i = 0; i < runs; ++i) {
    best[0] = std::min(best[0], ours());
    best[1] = std::min(best[1], Tool({"base64", "-w", "76", file.string()}));
    best[2] = std::min(best[2], Tool({"cat", file.string()}));
  }
  fs::remove(file);

  const double size = static_cast<double>(mib);
  std::printf("Base64 of %llu MiB, best of %d runs (MiB/s of input); our loop: %s; file in %s\n\n",
              static_cast<unsigned long long>(mib), runs, KernelName(smtpqel::encoders_detail::BestBase64Kernel()),
              dir.string().c_str());
  std::printf("%-44s %10s %8s %12s\n", "", "MiB/s", "seconds", "vs base64");
  const char* names[] = {"TBase64, memory to string list", "base64 -w 76 FILE > /dev/null", "cat FILE > /dev/null"};
  for (int i = 0; i < 3; ++i)
    std::printf("%-44s %10.0f %8.3f %11.2fx\n", names[i], size / best[i], best[i], best[1] / best[i]);
  const double ratio = best[1] / best[0];
  std::printf("\nEncoded text %llu bytes (lines and their CR LF). Goal: ours at least 2x base64 -w 76: %s (%.2fx)\n",
              static_cast<unsigned long long>(encodedBytes), ratio >= 2 ? "met" : "NOT met", ratio);
  return ratio >= 2 ? 0 : 2;
}
