// The chunk loop that TBase64 and TUUCode share, as a model to hold a run up
// against: which lines a source of a given length gives, which percentage
// each line carries, when OnProgress fires, what ProcessMessages sees after
// each block read, and what a cancel from a handler or from ProcessMessages
// leaves behind. Worked out from the encoders' documented behaviour, one
// read and one line at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/Stream.h"
#include "platform/StringList.h"

namespace smtpqel_fuzz {

// What sets one encoder apart.
struct TChunkFormat {
  std::size_t chunk;        // input bytes per line
  bool roundHalfEven;       // the percentage rounds half to even (else truncates)
  bool lineForEmptyRead;    // a read of 0 bytes still gives a (empty) line
};

// How one run is set up.
struct TChunkRun {
  std::uint64_t position = 0;     // where the source stands when Encode starts
  std::size_t blockSize = 0;      // the encoder's BlockSize
  std::int32_t progressStep = 10;
  bool handler = true;            // an OnProgress handler is attached
  std::size_t cancelAtEvent = 0;  // the handler sets Canceled at this event (1-based; 0: never)
  std::size_t cancelAtRead = 0;   // ProcessMessages sets Canceled at this call (1-based; 0: never)
  std::size_t prefill = 0;        // lines in Dest before Encode
};

// What a run shows from outside.
struct TChunkRecord {
  std::vector<std::int32_t> eventProgress;  // Progress at each OnProgress
  std::vector<std::size_t> eventLines;      // Dest's line count at each OnProgress
  std::vector<std::int32_t> readProgress;   // Progress at each ProcessMessages
  std::size_t linesAtStart = 0;             // Dest's line count in OnStart
  int starts = 0;
  int finishes = 0;
  std::size_t linesAtFinish = 0;
  std::int32_t progressAtFinish = -1;
  std::int32_t progressAfter = -1;
  bool canceledAfter = false;

  bool operator==(const TChunkRecord&) const = default;
};

inline std::int32_t ModelPercentage(std::uint64_t total, std::uint64_t size, bool halfEven) {
  if (size == 0) return 100;
  std::uint64_t quotient = total * 100 / size;  // fuzz inputs are far too small to overflow
  const std::uint64_t remainder = total * 100 % size;
  if (halfEven && (2 * remainder > size || (2 * remainder == size && quotient % 2 == 1))) ++quotient;
  return static_cast<std::int32_t>(quotient);
}

inline TChunkRecord ModelChunkLoop(const TChunkFormat& format, std::uint64_t size, const TChunkRun& run) {
  TChunkRecord record;
  record.starts = 1;
  record.finishes = 1;
  record.linesAtStart = run.prefill;
  const std::uint64_t remaining = size > run.position ? size - run.position : 0;
  const std::size_t blockLines = std::clamp<std::size_t>(run.blockSize / format.chunk, 1, 4096);
  const std::uint64_t blockBytes = blockLines * format.chunk;

  bool canceled = false;
  std::size_t lines = 0;
  std::int32_t progress = 0;
  auto event = [&](std::int32_t value) {
    record.eventProgress.push_back(value);
    record.eventLines.push_back(lines);
    if (record.eventProgress.size() == run.cancelAtEvent) canceled = true;
  };

  std::uint64_t read = 0;  // bytes read so far
  for (;;) {
    const std::uint64_t got = std::min(blockBytes, remaining - read);
    const bool last = got < blockBytes;
    std::uint64_t lineCount = got / format.chunk;
    if (last && (got % format.chunk != 0 || format.lineForEmptyRead)) ++lineCount;
    for (std::uint64_t i = 0; i < lineCount; ++i) {
      ++lines;
      const std::uint64_t totalAfter = std::min(read + (i + 1) * format.chunk, read + got);
      progress = ModelPercentage(totalAfter, size, format.roundHalfEven);
      if (run.handler) {
        if (run.progressStep != 0 && progress % run.progressStep == 0) event(progress);
        if (canceled) break;
      }
    }
    read += got;
    record.readProgress.push_back(progress);
    if (record.readProgress.size() == run.cancelAtRead) canceled = true;
    if (canceled || last) break;
  }
  // The final steps: 100, its event, the list cleared when canceled, OnFinish.
  if (run.handler) event(100);
  record.linesAtFinish = canceled ? 0 : lines;
  record.progressAtFinish = 100;
  record.progressAfter = 100;
  record.canceledAfter = canceled;
  return record;
}

// Runs Encoder over source as the run says and records what it shows; out
// receives Dest's lines.
template <class Encoder>
TChunkRecord RunChunkLoop(smtpqel::TMemoryStream& source, const TChunkRun& run, std::vector<std::string>& out) {
  smtpqel::TStringList dest;
  for (std::size_t i = 0; i < run.prefill; ++i) dest.Add("left over from before");
  source.SetPosition(run.position);
  Encoder encoder(source, dest);
  encoder.BlockSize = run.blockSize;
  encoder.ProgressStep = run.progressStep;
  encoder.Canceled = true;  // Encode starts by clearing it
  encoder.Progress = -7;

  TChunkRecord record;
  encoder.OnStart = [&](Encoder& sender) {
    ++record.starts;
    record.linesAtStart = sender.Dest.Count();
  };
  if (run.handler) {
    encoder.OnProgress = [&](Encoder& sender) {
      record.eventProgress.push_back(sender.Progress);
      record.eventLines.push_back(sender.Dest.Count());
      if (record.eventProgress.size() == run.cancelAtEvent) sender.Canceled = true;
    };
  }
  encoder.ProcessMessages = [&] {
    record.readProgress.push_back(encoder.Progress);
    if (record.readProgress.size() == run.cancelAtRead) encoder.Canceled = true;
  };
  encoder.OnFinish = [&](Encoder& sender) {
    ++record.finishes;
    record.linesAtFinish = sender.Dest.Count();
    record.progressAtFinish = sender.Progress;
  };
  encoder.Encode();
  record.progressAfter = encoder.Progress;
  record.canceledAfter = encoder.Canceled;
  FUZZ_CHECK(dest.Count() == record.linesAtFinish);
  out.clear();
  for (std::string_view line : dest) out.emplace_back(line);
  return record;
}

// Fills a run's settings from four input bytes.
inline TChunkRun ChunkRunFromSettings(const TSettings& settings, std::size_t chunk) {
  TChunkRun run;
  const std::uint8_t block = settings[0];
  // Mostly small blocks, so that inputs of a few KiB span several reads;
  // now and then the default and sizes far beyond the loop's cap.
  if (block == 0xFF) {
    run.blockSize = static_cast<std::size_t>(-1);
  } else if (block >= 0xF0) {
    run.blockSize = chunk * 1024;
  } else {
    run.blockSize = static_cast<std::size_t>(block) * 7;
  }
  run.position = settings[1] % 128;
  run.progressStep = settings[2] % 16;
  const std::uint8_t cancel = settings[3];
  run.handler = (cancel & 0x80) == 0;
  if (cancel & 0x40) {
    run.cancelAtRead = cancel & 0x3F;
  } else {
    run.cancelAtEvent = cancel & 0x3F;
  }
  run.prefill = settings[2] >> 6;
  return run;
}

// The stream's bytes, and the part of them the encoder reads (from the
// run's position on). Mostly the payload itself; with settings byte 1 from
// 0xF0 on, the payload repeated to 6 KiB, 60 KiB, 240 KiB or a byte more, so
// that one block holds hundreds or thousands of lines and the cap on lines
// per block is reached (such runs are slow, hence rare).
struct TChunkInput {
  explicit TChunkInput(const TSettings& settings) : bytes(settings.Payload()) {
    static constexpr std::size_t kLengths[] = {6 * 1024, 60 * 1024, 240 * 1024, 240 * 1024 + 1};
    if (settings[1] >= 0xF0 && !bytes.empty()) {
      const std::size_t length = kLengths[(settings[2] >> 4) & 3];
      const std::string unit = bytes;
      while (bytes.size() < length) bytes += unit;
      bytes.resize(length);
    }
    const std::size_t position = settings[1] % 128;
    source = position < bytes.size() ? std::string_view(bytes).substr(position) : std::string_view();
  }
  TChunkInput(const TChunkInput&) = delete;
  TChunkInput& operator=(const TChunkInput&) = delete;

  std::string bytes;
  std::string_view source;
};

// Runs the encoder twice over the input: plainly (a handler, no cancel),
// which gives the lines to decode, and as the settings ask; both must show
// what the model says, and the second the same lines when it was not stopped.
template <class Encoder>
std::vector<std::string> CheckChunkEncoder(const TSettings& settings, const TChunkInput& input, const TChunkFormat& format) {
  smtpqel::TMemoryStream source(input.bytes);
  const std::uint64_t size = input.bytes.size();

  TChunkRun plain;
  plain.position = settings[1] % 128;
  plain.blockSize = ChunkRunFromSettings(settings, format.chunk).blockSize;
  std::vector<std::string> lines;
  FUZZ_CHECK(RunChunkLoop<Encoder>(source, plain, lines) == ModelChunkLoop(format, size, plain));

  const TChunkRun run = ChunkRunFromSettings(settings, format.chunk);
  std::vector<std::string> again;
  const TChunkRecord record = RunChunkLoop<Encoder>(source, run, again);
  FUZZ_CHECK(record == ModelChunkLoop(format, size, run));
  if (!record.canceledAfter) FUZZ_CHECK(again == lines);
  return lines;
}

}  // namespace smtpqel_fuzz
