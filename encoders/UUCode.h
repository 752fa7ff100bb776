// TUUCode: the whole content of a byte stream as uuencoded data lines: per 45 input bytes a count character and 60 data characters,
// appended to a string list. The caller frames them ("begin 600 name", the
// lines, a closing line of Alphabet[0] alone, "end").
//
// Zero is written as the back-quote (count and data), a short last line is not
// padded to a multiple of four data characters, and there is no checksum, as
// the classic encoder has it. Differences from the classic encoder, on purpose:
//  - a line of n bytes carries exactly ceil(4n/3) data
//    characters (the classic encoder gives one more when n is a multiple of 3), and a read
//    of 0 bytes writes no line, so the caller's closing line is the only
//    zero-count line and standard decoders accept every file;
//  - the bits after the last byte of a short line are zero, not what an
//    earlier read left in the buffer (decoders ignore them; the output then
//    depends on the data alone);
//  - an empty source writes nothing and fails no division;
//  - the source is read in blocks of BlockSize bytes and ProcessMessages runs
//    once per block, not once per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/Stream.h"
#include "platform/StringList.h"

namespace smtpqel {

class TUUCode {
 public:
  // Position 0 is the back-quote (code 96), position v from 1 to 63 the
  // character with code 32 + v ("!" to "_").
  static constexpr std::string_view Alphabet =
      "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
  // Input bytes per line and the length of a full line (count character included).
  static constexpr std::size_t kChunkBytes = 45;
  static constexpr std::size_t kLineLength = 61;
  static constexpr std::size_t kDefaultBlockSize = kChunkBytes * 1024;

  // Keeps the two references (neither is owned); ProgressStep becomes 10.
  TUUCode(TStream& Source, TStringList& Dest);
  TUUCode(const TUUCode&) = delete;
  TUUCode& operator=(const TUUCode&) = delete;

  // Clears Dest and fills it with the data lines for Source from its position
  // to its end. Fires OnStart first, OnProgress after every line whose Progress
  // is a multiple of ProgressStep, then (also when a step raised) OnProgress
  // with Progress 100, clears Dest if Canceled, and fires OnFinish. Returns
  // normally when stopped by Canceled; lets exceptions of Source, Dest and the
  // handlers through after those final steps.
  void Encode();

  TStringList& Dest;
  TStream& Source;
  std::function<void(TUUCode& sender)> OnProgress;
  std::function<void(TUUCode& sender)> OnStart;
  std::function<void(TUUCode& sender)> OnFinish;
  // Bytes read so far × 100 / the source's size, truncated (100 for an empty source).
  std::int32_t Progress = 0;
  // OnProgress fires after a line whose Progress is a multiple of this (0: only
  // the final steps fire it).
  std::int32_t ProgressStep = 10;
  // Set by the owner (from a handler or ProcessMessages) to stop Encode after
  // the current line; Encode resets it at its start and leaves it set.
  bool Canceled = false;
  // The owner's pass over pending window messages; called once per block read.
  std::function<void()> ProcessMessages;
  // False leaves Dest to grow as lines come: for an owner that empties it
  // in ProcessMessages (a file streamed into the message block by block), so
  // the whole output is never reserved at once.
  bool ReserveOutput = true;
  // Bytes asked of Source per read, rounded down to a whole number of 45-byte
  // chunks (at least one, at most 4096). It changes speed, never the output.
  std::size_t BlockSize = kDefaultBlockSize;
};

}  // namespace smtpqel
