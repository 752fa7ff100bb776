// The whole --save path of one large attachment against the encoders alone:
// smtpqel --save (read, encode, CR LF lines, header block, write the file)
// as a child process, its CPU time (user + system) and peak resident set,
// beside base64 -w 76 on the same binary file and beside our
// quoted-printable encoder alone (encoder_bench --child) on the same text.
// Runs take turns so that a busy machine slows both sides alike; each keeps
// its best. Uses the data files encoder_bench made in --dir.
// Usage: save_bench --smtpqel PATH --encoder-bench PATH --dir DIR [--mib N] [--runs N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/encoders/ChildProcess.h"

namespace fs = std::filesystem;
using bench::ChildResult;
using bench::RunChild;

namespace {

struct Best {
  double cpu = 1e30;
  long rssKiB = 0;
  void Take(const ChildResult& r) {
    if (r.cpuSeconds < cpu) cpu = r.cpuSeconds;
    if (r.maxRssKiB > rssKiB) rssKiB = r.maxRssKiB;
  }
};

ChildResult MustRun(const std::vector<std::string>& args) {
  ChildResult r = RunChild(args, false);
  if (r.status != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", args[0].c_str(), r.status);
    std::exit(1);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::string smtpqel, encoderBench;
  fs::path dir = "bench-data";
  std::uint64_t mib = 100;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--smtpqel") == 0) smtpqel = argv[i + 1];
    else if (std::strcmp(argv[i], "--encoder-bench") == 0) encoderBench = argv[i + 1];
    else if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    else if (std::strcmp(argv[i], "--mib") == 0) mib = std::strtoull(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  const fs::path binary = dir / ("random-" + std::to_string(mib) + "MiB.bin");
  const fs::path text = dir / ("text-" + std::to_string(mib) + "MiB.txt");
  if (smtpqel.empty() || encoderBench.empty() || !fs::exists(binary) || !fs::exists(text)) {
    std::fprintf(stderr, "usage: save_bench --smtpqel PATH --encoder-bench PATH --dir DIR (after encoder_bench)\n");
    return 1;
  }
  // The saved message goes to memory-backed storage when there is some, as
  // base64's output goes to /dev/null: the disk is nobody's cost here.
  const fs::path out = fs::exists("/dev/shm") ? fs::path("/dev/shm/smtpqel-save-bench.eml") : dir / "saved.eml";
  auto save = [&](const fs::path& attachment) {
    return std::vector<std::string>{smtpqel, "--save", out.string(), "--from", "bench@example.test",
                                    "--to", "someone@example.test", "--subject", "save bench", "--body",
                                    "The file is attached.", "--attach", attachment.string()};
  };

  // base64 twice: its output thrown away, and written to a file where ours
  // goes (which costs the kernel the file's pages, as it costs us).
  const fs::path base64Out = out.parent_path() / "smtpqel-save-bench.b64";
  Best saveBinary, base64, base64ToFile, saveText, quotedAlone;
  for (int run = 0; run < runs; ++run) {
    saveBinary.Take(MustRun(save(binary)));
    base64.Take(MustRun({"base64", "-w", "76", binary.string()}));
    base64ToFile.Take(MustRun({"/bin/sh", "-c", "exec base64 -w 76 \"$0\" > \"$1\"", binary.string(), base64Out.string()}));
    saveText.Take(MustRun(save(text)));
    quotedAlone.Take(MustRun({encoderBench, "--child", "qp", text.string()}));
  }
  fs::remove(out);
  fs::remove(base64Out);

  std::printf("The --save path of one %llu MiB attachment, best of %d runs (CPU seconds: user + system)\n\n",
              static_cast<unsigned long long>(mib), runs);
  std::printf("%-52s %8s %9s %8s %7s %5s\n", "", "ours s", "ref. s", "ratio", "goal", "met");
  bool allMet = true;
  auto row = [&](const char* name, double ours, double reference, double goal) {
    const double ratio = ours / reference;
    const bool met = ratio <= goal;
    allMet = allMet && met;
    std::printf("%-52s %8.3f %9.3f %7.2fx %6.1fx %5s\n", name, ours, reference, ratio, goal, met ? "yes" : "NO");
  };
  row("--save, binary (Base64) vs base64 -w 76 > file", saveBinary.cpu, base64ToFile.cpu, 1.0);
  std::printf("%-52s %8.3f %9.3f %7.2fx\n", "  (beside base64 -w 76 > /dev/null)", saveBinary.cpu, base64.cpu,
              saveBinary.cpu / base64.cpu);
  row("--save, text (quoted-printable) vs our QP encoder alone", saveText.cpu, quotedAlone.cpu, 1.3);

  std::printf("\nPeak resident set of smtpqel --save (ru_maxrss)\n\n");
  std::printf("%-52s %8s %9s %5s\n", "", "MiB", "goal", "met");
  auto memory = [&](const char* name, long kib) {
    const double used = static_cast<double>(kib) / 1024;
    const bool met = used <= 32;
    allMet = allMet && met;
    std::printf("%-52s %8.1f %8.0f  %5s\n", name, used, 32.0, met ? "yes" : "NO");
  };
  memory("--save, binary attachment", saveBinary.rssKiB);
  memory("--save, text attachment", saveText.rssKiB);
  std::printf("\n%s\n", allMet ? "All goals met." : "Some goals NOT met.");
  return allMet ? 0 : 2;
}
