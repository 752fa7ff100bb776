// TBase64: the whole content of a byte stream as Base64 lines (RFC 2045,
// section 6.8), one line of at most 76 characters per 57 input
// bytes, appended to a string list.
//
// As the classic encoder has it, and unlike plain RFC 2045 output, a source whose length
// is a multiple of 57 (zero included) ends with one empty line. Differences
// from the classic encoder, on purpose: an empty source gives its empty line and no
// division by zero; the source is read in blocks of
// BlockSize bytes and ProcessMessages runs once per block, not once per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/Stream.h"
#include "platform/StringList.h"

namespace smtpqel {

class TBase64 {
 public:
  // The output table, RFC 2045's.
  static constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Input bytes per line and the length of a full line.
  static constexpr std::size_t kChunkBytes = 57;
  static constexpr std::size_t kLineLength = 76;
  static constexpr std::size_t kDefaultBlockSize = kChunkBytes * 1024;

  // Keeps the two references (neither is owned); ProgressStep becomes 10.
  TBase64(TStream& Source, TStringList& Dest);
  TBase64(const TBase64&) = delete;
  TBase64& operator=(const TBase64&) = delete;

  // Clears Dest and fills it with the lines for Source from its position to its
  // end. Fires OnStart first, OnProgress after every line whose Progress is a
  // multiple of ProgressStep, then (also when a step raised) OnProgress with
  // Progress 100, clears Dest if Canceled, and fires OnFinish. Returns normally
  // when stopped by Canceled; lets exceptions of Source, Dest and the handlers
  // through after those final steps.
  void Encode();

  TStringList& Dest;
  TStream& Source;
  std::function<void(TBase64& sender)> OnProgress;
  std::function<void(TBase64& sender)> OnStart;
  std::function<void(TBase64& sender)> OnFinish;
  // Bytes read so far × 100 / the source's size, rounded half to even (100 for
  // an empty source).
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
  // Bytes asked of Source per read, rounded down to a whole number of 57-byte
  // chunks (at least one, at most 4096). It changes speed, never the output.
  std::size_t BlockSize = kDefaultBlockSize;
};

}  // namespace smtpqel
