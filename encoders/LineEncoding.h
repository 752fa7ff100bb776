// Internal to encoders/: what TBase64 and TUUCode share. The pair tables that
// turn 12 input bits into two output characters, the exact percentage
// arithmetic, and the chunk loop of the shared Encode loop run over large reads.
//
// The loop produces what the classic 57-byte (45-byte) reads produce as long as
// the source fills every read but the last, which both of our streams do: a
// read of BlockSize bytes (a whole number of chunks) stands for BlockSize/chunk
// reads, and a read that comes back short ends the input exactly where the
// classic loop ends it. Deliberate deviations: the owner's ProcessMessages runs
// once per block read, not once per line, and the source's size is asked
// once per block, not once per line.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "platform/Stream.h"
#include "platform/StringList.h"

namespace smtpqel::encoders_detail {

// Entry v (0 to 4095) holds the characters of the 6-bit values v >> 6 and
// v & 63, first character in the low byte: one lookup per 12 input bits.
using PairTable = std::array<std::uint16_t, 4096>;

constexpr PairTable MakePairTable(std::string_view alphabet) {
  PairTable table{};
  for (std::size_t v = 0; v < table.size(); ++v) {
    auto first = static_cast<unsigned char>(alphabet[v >> 6]);
    auto second = static_cast<unsigned char>(alphabet[v & 63]);
    if constexpr (std::endian::native == std::endian::little)
      table[v] = static_cast<std::uint16_t>(first | (second << 8));
    else
      table[v] = static_cast<std::uint16_t>((first << 8) | second);
  }
  return table;
}

inline std::uint64_t LoadBigEndian64(const unsigned char* in) {
  std::uint64_t v;
  std::memcpy(&v, in, 8);
  if constexpr (std::endian::native == std::endian::little) {
#if defined(__GNUC__) || defined(__clang__)
    v = __builtin_bswap64(v);
#else
    v = ((v & 0x00000000000000FFull) << 56) | ((v & 0x000000000000FF00ull) << 40) | ((v & 0x0000000000FF0000ull) << 24) |
        ((v & 0x00000000FF000000ull) << 8) | ((v & 0x000000FF00000000ull) >> 8) | ((v & 0x0000FF0000000000ull) >> 24) |
        ((v & 0x00FF000000000000ull) >> 40) | ((v & 0xFF00000000000000ull) >> 56);
#endif
  }
  return v;
}

// Writes the four characters of each of `groups` 3-byte groups of in to out.
// Six bytes at a time through one 8-byte load, so in must stay readable 2
// bytes past the last group whenever groups >= 2 (lines sit in a larger block,
// or the caller copies a short tail into a buffer of its own).
inline char* EncodeGroups(const unsigned char* in, std::size_t groups, char* out, const PairTable& pairs) {
  for (; groups >= 2; groups -= 2, in += 6, out += 8) {
    std::uint64_t v = LoadBigEndian64(in);
    std::uint64_t chars;
    if constexpr (std::endian::native == std::endian::little)
      chars = std::uint64_t{pairs[v >> 52]} | (std::uint64_t{pairs[(v >> 40) & 0xFFF]} << 16) |
              (std::uint64_t{pairs[(v >> 28) & 0xFFF]} << 32) | (std::uint64_t{pairs[(v >> 16) & 0xFFF]} << 48);
    else
      chars = (std::uint64_t{pairs[v >> 52]} << 48) | (std::uint64_t{pairs[(v >> 40) & 0xFFF]} << 32) |
              (std::uint64_t{pairs[(v >> 28) & 0xFFF]} << 16) | std::uint64_t{pairs[(v >> 16) & 0xFFF]};
    std::memcpy(out, &chars, 8);
  }
  if (groups == 1) {
    std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    std::uint16_t first = pairs[v >> 12];
    std::uint16_t second = pairs[v & 0xFFF];
    std::memcpy(out, &first, 2);
    std::memcpy(out + 2, &second, 2);
    out += 4;
  }
  return out;
}

enum class Rounding { HalfEven, Truncate };

// total × 100 / size as a percentage, rounded as asked, exact for every pair of
// 64-bit values (no 128-bit type needed, so the 32-bit build agrees). A size
// of 0 gives 100 (an empty source is wholly encoded). Values
// beyond the 32-bit range (a source that grew while it was read) saturate.
inline std::int32_t Percentage(std::uint64_t total, std::uint64_t size, Rounding rounding) {
  if (size == 0) return 100;
  constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::uint64_t whole = total / size;
  if (whole > kMax / 100) return static_cast<std::int32_t>(kMax);
  // rest × 100 = q × size + r, by shift-and-add over the bits of 100 with
  // every intermediate kept below size, so nothing overflows.
  const std::uint64_t rest = total % size;
  std::uint64_t q = 0;
  std::uint64_t r = 0;
  for (int bit = 6; bit >= 0; --bit) {
    q *= 2;
    if (r >= size - r) {
      r -= size - r;
      ++q;
    } else {
      r += r;
    }
    if ((100 >> bit) & 1) {
      if (r >= size - rest) {
        r -= size - rest;
        ++q;
      } else {
        r += rest;
      }
    }
  }
  std::uint64_t result = whole * 100 + q;
  if (rounding == Rounding::HalfEven) {
    std::uint64_t other = size - r;  // the fraction is r / size; compare it with one half
    if (r > other || (r == other && (result & 1))) ++result;
  }
  return static_cast<std::int32_t>(result > kMax ? kMax : result);
}

// The lines one block gives, with the bytes each carries and the running total
// after it, and the percentage after each line.
struct BlockLines {
  static constexpr std::size_t kMaxLines = 4096;
  std::size_t count = 0;
  std::uint64_t totalAfter[kMaxLines];
  std::int32_t percent[kMaxLines];
};

// Fills percent[lo+1 .. hi-1] knowing percent[lo] and percent[hi]. The
// percentage never falls as the total grows, so a range whose ends agree is
// constant: a block costs a handful of divisions, not one per line.
inline void FillPercentages(BlockLines& lines, std::size_t lo, std::size_t hi, std::uint64_t size, Rounding rounding) {
  while (hi - lo > 1) {
    if (lines.percent[lo] == lines.percent[hi]) {
      for (std::size_t i = lo + 1; i < hi; ++i) lines.percent[i] = lines.percent[lo];
      return;
    }
    std::size_t mid = lo + (hi - lo) / 2;
    lines.percent[mid] = Percentage(lines.totalAfter[mid], size, rounding);
    FillPercentages(lines, lo, mid, size, rounding);
    lo = mid;
  }
}

// Format tells one line encoder from the other; it provides:
//   static constexpr std::size_t kChunk: input bytes per line;
//   static constexpr Rounding kRounding: of the percentage;
//   static constexpr bool kLineForEmptyRead: whether a read of 0 bytes still
//     gives a line (Base64: the empty line; uuencode: none);
//   static std::size_t LineLength(std::size_t n): the length of the line for
//     n bytes;
//   static std::size_t EncodeLine(const unsigned char* data, std::size_t n,
//     char* out): writes that line, exactly LineLength(n) characters (0 < n <=
//     kChunk; n == 0 only with kLineForEmptyRead), and gives its length.
// Encoder is TBase64 or TUUCode: the shared Encode loop over their members.
template <class Format, class Encoder>
void RunChunkLoop(Encoder& self) {
  if (self.OnStart) self.OnStart(self);
  self.Dest.Clear();
  self.Progress = 0;
  self.Canceled = false;

  auto finish = [&self] {
    self.Progress = 100;
    if (self.OnProgress) self.OnProgress(self);
    if (self.Canceled) self.Dest.Clear();
    if (self.OnFinish) self.OnFinish(self);
  };

  try {
    constexpr std::size_t chunk = Format::kChunk;
    std::size_t blockLines = self.BlockSize / chunk;
    if (blockLines == 0) blockLines = 1;
    if (blockLines > BlockLines::kMaxLines) blockLines = BlockLines::kMaxLines;
    const std::size_t blockBytes = blockLines * chunk;

    // Reserve the whole output once: one store block, one line index.
    if (self.ReserveOutput) {
      std::uint64_t size = self.Source.Size();
      std::uint64_t position = self.Source.Position();
      std::uint64_t remaining = size > position ? size - position : 0;
      std::uint64_t full = remaining / chunk;
      std::size_t rest = static_cast<std::size_t>(remaining % chunk);
      std::uint64_t lines = full + ((rest > 0 || Format::kLineForEmptyRead) ? 1 : 0);
      std::uint64_t bytes = full * Format::LineLength(chunk) + ((rest > 0 || Format::kLineForEmptyRead) ? Format::LineLength(rest) : 0);
      constexpr std::uint64_t kLimit = std::numeric_limits<std::size_t>::max() / 32;
      if (bytes < kLimit && lines < kLimit) self.Dest.Reserve(static_cast<std::size_t>(bytes), static_cast<std::size_t>(lines));
    }

    auto buffer = std::make_unique<unsigned char[]>(blockBytes);
    auto lines = std::make_unique<BlockLines>();
    std::uint64_t total = 0;
    bool more = true;
    while (more) {
      std::size_t got = self.Source.Read(buffer.get(), blockBytes);
      std::uint64_t size = self.Source.Size();
      std::size_t full = got / chunk;
      std::size_t rest = got % chunk;
      lines->count = full;
      if (got < blockBytes) {
        more = false;
        if (rest > 0 || Format::kLineForEmptyRead) ++lines->count;
      }
      const std::size_t count = lines->count;
      if (count > 0) {
        for (std::size_t i = 0; i < count; ++i) lines->totalAfter[i] = total + (i < full ? (i + 1) * chunk : got);
        lines->percent[count - 1] = Percentage(lines->totalAfter[count - 1], size, Format::kRounding);
        // Only a handler sees the percentage line by line; nothing else runs
        // inside a block (ProcessMessages comes after it).
        const bool perLine = static_cast<bool>(self.OnProgress);
        if (perLine && count > 1) {
          lines->percent[0] = Percentage(lines->totalAfter[0], size, Format::kRounding);
          FillPercentages(*lines, 0, count - 1, size, Format::kRounding);
        }
        std::size_t i = 0;
        for (; i < count; ++i) {
          std::size_t n = i < full ? chunk : rest;
          // Straight into the list: the line's length is known before it is made.
          if (char* to = self.Dest.AddInPlace(Format::LineLength(n))) Format::EncodeLine(buffer.get() + i * chunk, n, to);
          if (perLine) {
            self.Progress = lines->percent[i];
            if (self.ProgressStep != 0 && self.Progress % self.ProgressStep == 0 && self.OnProgress) self.OnProgress(self);
            if (self.Canceled) {
              more = false;
              break;
            }
          }
        }
        // Without a handler only the block's last value is ever seen.
        self.Progress = lines->percent[i < count ? i : count - 1];
      }
      total += got;
      if (self.ProcessMessages) self.ProcessMessages();
      if (self.Canceled) more = false;
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace smtpqel::encoders_detail
