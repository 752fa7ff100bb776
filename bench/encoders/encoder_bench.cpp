// Encoder throughput and memory, side by side with the standard tools on the
// same files in the same run:
//   TBase64 vs `base64 -w 76` (coreutils)   goal: ratio >= 1
//   TUUCode vs `uuencode` (sharutils)        goal: ratio >= 1
//   TQuotedPrintable vs Python's binascii.b2a_qp (what quopri.encodestring
//     calls), timed inside Python without start-up or file reading: goal >= 5
//   peak resident memory of a process that encodes one 100 MiB file into a
//     string list, measured by the parent with wait4: goal <= 1.6 x the
//     encoded text (lines plus their CR LF).
// Our encoders read the file through TFileStream into a TStringList; the
// tools write to /dev/null. Every figure is the best of `--runs` runs, ours
// and the reference taking turns, files in the page cache.
//
// Usage: encoder_bench [--dir DIR] [--mib N] [--runs N]
//        encoder_bench --child base64|uu|qp FILE   (one encode; prints the encoded size)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "encoders/Base64.h"
#include "encoders/QuotedPrintable.h"
#include "encoders/UUCode.h"
#include "platform/Stream.h"
#include "platform/StringList.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::ChildResult;
using bench::RunChild;
using bench::Seconds;

// 100 MiB of random bytes.
void MakeRandomFile(const fs::path& path, std::uint64_t bytes) {
  std::mt19937_64 random(20240601);
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(1 << 16);
  for (std::uint64_t written = 0; written < bytes;) {
    for (auto& word : block) word = random();
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes - written, block.size() * 8));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
}

// Mail-like text: words, CR LF line ends, lines of 0 to about 200 characters
// (a quarter of them longer than 65, so folding works), a few tabs, "=" and
// Latin-1 letters.
void MakeTextFile(const fs::path& path, std::uint64_t bytes) {
  std::mt19937 random(19700101);
  static const char* words[] = {"the", "message", "server", "attachment", "of", "and", "a", "to", "encoded",
                                "line", "is", "quoted-printable", "text", "with", "mail", "caf\xe9", "r\xe9sum\xe9",
                                "x=1", "\tindented", "SMTP", "for", "in", "that", "it", "on", "be", "as"};
  std::string text;
  text.reserve(static_cast<std::size_t>(bytes) + 256);
  while (text.size() < bytes) {
    std::uint32_t kind = random() % 10;
    std::size_t target = kind == 0 ? 0 : kind < 7 ? 20 + random() % 50 : 66 + random() % 140;
    std::size_t start = text.size();
    while (text.size() - start < target) {
      if (text.size() > start) text += ' ';
      text += words[random() % (sizeof words / sizeof words[0])];
    }
    text += "\r\n";
  }
  text.resize(static_cast<std::size_t>(bytes));
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// One encode of file into a fresh list; returns the encoded text's size.
std::uint64_t EncodeOnce(const std::string& kind, const fs::path& file, double* seconds) {
  smtpqel::TFileStream source(file.string());
  smtpqel::TStringList dest;
  auto start = Clock::now();
  if (kind == "base64") {
    smtpqel::TBase64 encoder(source, dest);
    encoder.Encode();
  } else if (kind == "uu") {
    smtpqel::TUUCode encoder(source, dest);
    encoder.Encode();
  } else {
    smtpqel::TQuotedPrintable encoder(source, dest);
    encoder.Encode();
  }
  if (seconds) *seconds = Seconds(Clock::now() - start);
  return dest.TextSize();
}

std::string Self() { return fs::read_symlink("/proc/self/exe").string(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
    std::printf("%llu\n", static_cast<unsigned long long>(EncodeOnce(argv[2], argv[3], nullptr)));
    return 0;
  }
  fs::path dir = "bench-data";
  std::uint64_t mib = 100;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    else if (std::strcmp(argv[i], "--mib") == 0) mib = std::strtoull(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  const std::uint64_t bytes = mib << 20;
  const double megabytes = static_cast<double>(bytes) / (1 << 20);
  fs::create_directories(dir);
  fs::path randomFile = dir / ("random-" + std::to_string(mib) + "MiB.bin");
  fs::path textFile = dir / ("text-" + std::to_string(mib) + "MiB.txt");
  if (!fs::exists(randomFile) || fs::file_size(randomFile) != bytes) MakeRandomFile(randomFile, bytes);
  if (!fs::exists(textFile) || fs::file_size(textFile) != bytes) MakeTextFile(textFile, bytes);

  // Ours and the reference take turns, run after run, so that a busy machine
  // slows both alike; each keeps its best run.
  auto oursOnce = [&](const std::string& kind, const fs::path& file) {
    double s = 0;
    EncodeOnce(kind, file, &s);
    return s;
  };
  auto toolOnce = [&](const std::vector<std::string>& args) {
    ChildResult r = RunChild(args, false);
    if (r.status != 0) {
      std::fprintf(stderr, "%s failed (status %d)\n", args[0].c_str(), r.status);
      std::exit(1);
    }
    return r.seconds;
  };
  // Python times its own best run of the encoding alone (no start-up, no file reading).
  auto pythonOnce = [&](const char* function) {
    std::string code =
        "import binascii, quopri, sys, time\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "start = time.perf_counter(); FUNC(data); print(time.perf_counter() - start)\n";
    code.replace(code.find("FUNC"), 4, function);
    ChildResult r = RunChild({"/usr/bin/python3", "-c", code, textFile.string()}, true);
    if (r.status != 0) {
      std::fprintf(stderr, "python failed (status %d)\n", r.status);
      std::exit(1);
    }
    return std::atof(r.output.c_str());
  };
  struct Pair {
    double ours = 1e300, reference = 1e300;
  };
  auto sideBySide = [&](const std::function<double()>& ourRun, const std::function<double()>& referenceRun) {
    Pair best;
    ourRun();  // warm the page cache and the allocator
    for (int i = 0; i < runs; ++i) {
      best.ours = std::min(best.ours, ourRun());
      best.reference = std::min(best.reference, referenceRun());
    }
    return best;
  };

  std::printf("Encoding %.0f MiB, best of %d runs (MiB/s of input)\n\n", megabytes, runs);
  std::printf("%-48s %8s %10s %8s %6s %5s\n", "", "ours", "reference", "ratio", "goal", "met");

  Pair base64 = sideBySide([&] { return oursOnce("base64", randomFile); },
                           [&] { return toolOnce({"base64", "-w", "76", randomFile.string()}); });
  Pair uu = sideBySide([&] { return oursOnce("uu", randomFile); },
                       [&] { return toolOnce({"uuencode", randomFile.string(), "name"}); });
  Pair b2a = sideBySide([&] { return oursOnce("qp", textFile); }, [&] { return pythonOnce("binascii.b2a_qp"); });
  Pair quopri = sideBySide([&] { return oursOnce("qp", textFile); }, [&] { return pythonOnce("quopri.encodestring"); });

  bool allMet = true;
  auto row = [&](const char* name, const Pair& pair, double goal) {
    double ratio = pair.reference / pair.ours;
    bool met = ratio >= goal;
    allMet = allMet && met;
    std::printf("%-48s %8.0f %10.0f %7.2fx %5.0fx %5s\n", name, megabytes / pair.ours, megabytes / pair.reference, ratio,
                goal, met ? "yes" : "NO");
  };
  row("TBase64 (random) vs base64 -w 76", base64, 1);
  row("TUUCode (random) vs uuencode", uu, 1);
  row("TQuotedPrintable (text) vs binascii.b2a_qp", b2a, 5);
  row("TQuotedPrintable (text) vs quopri.encodestring", quopri, 5);

  std::printf("\nPeak memory of one encode in a child process (ru_maxrss) against the encoded text\n\n");
  std::printf("%-24s %14s %14s %8s %6s %5s\n", "", "encoded MiB", "peak RSS MiB", "ratio", "goal", "met");
  struct Job {
    const char* name;
    const char* kind;
    fs::path file;
  } jobs[] = {{"TBase64 (random)", "base64", randomFile},
              {"TUUCode (random)", "uu", randomFile},
              {"TQuotedPrintable (text)", "qp", textFile}};
  for (const Job& job : jobs) {
    ChildResult r = RunChild({Self(), "--child", job.kind, job.file.string()}, true);
    double encoded = std::atof(r.output.c_str()) / (1 << 20);
    double peak = static_cast<double>(r.maxRssKiB) / 1024;
    bool met = r.status == 0 && peak <= 1.6 * encoded;
    allMet = allMet && met;
    std::printf("%-24s %14.1f %14.1f %7.2fx %5.1fx %5s\n", job.name, encoded, peak, peak / encoded, 1.6, met ? "yes" : "NO");
  }
  std::printf("\n%s\n", allMet ? "All goals met." : "Some goals NOT met.");
  return allMet ? 0 : 2;
}
