// TQuotedPrintable: text read from a byte stream as quoted-printable lines
// (RFC 2045, section 6.7), appended to a string list.
//
// Paragraph by paragraph (the text between line breaks): printable ASCII but
// "=" stays as it is, every other byte is written "=XX" (upper-case hex), and
// a blank or tab that would end a paragraph's line is written "=20" / "=09",
// because decoders strip literal blanks at the end of a line. Lines are cut
// with the soft line break "=" so that no line carries more than
// kMaxLineData characters before it: with the "=" every line is at most 76
// characters, and a caller may still add a soft break to the last line. The
// paragraphs themselves have no length limit; the encoder holds one line at
// a time.
//
// Line breaks: CR LF is one line break and every other lone CR or lone LF is
// a line break of its own, so blank lines of LF-only or CR-only files are
// kept; the source's last byte is always data (a final CR or LF becomes "=0D"
// or "=0A"), so decoding gives the source back exactly when its line breaks
// are CR LF. A zero byte is data ("=00"). The source is read in blocks of
// BlockSize bytes and ProcessMessages runs once per block read.
#pragma once

#include <cstddef>
#include <functional>

#include "encoders/MIMEError.h"
#include "platform/Stream.h"
#include "platform/StringList.h"

namespace smtpqel {

class TQuotedPrintable {
 public:
  // RFC 2045: an encoded line is at most this long, its soft break included.
  static constexpr std::size_t kMaxLineLength = 76;
  // Characters a line carries before its soft break.
  static constexpr std::size_t kMaxLineData = kMaxLineLength - 1;
  static constexpr std::size_t kDefaultBlockSize = 64 * 1024;

  // Keeps the two references (neither is owned); Canceled starts False.
  TQuotedPrintable(TStream& Source, TStringList& Dest);
  TQuotedPrintable(const TQuotedPrintable&) = delete;
  TQuotedPrintable& operator=(const TQuotedPrintable&) = delete;

  // Appends the lines for Source, from its position to its end, to Dest
  // (lines already there stay). Stops after the current paragraph once
  // Canceled is True (it is never reset here, so a flag set beforehand stops
  // after the first paragraph) and returns normally. Exceptions of Source,
  // Dest and ProcessMessages pass through, with the lines made so far left in
  // Dest.
  void Encode();

  TStream& Source;
  TStringList& Dest;
  bool Canceled = false;
  // The owner's pass over pending window messages; called once per block read.
  std::function<void()> ProcessMessages;
  // Bytes asked of Source per read (at least 1). It changes speed, never the output.
  std::size_t BlockSize = kDefaultBlockSize;
};

}  // namespace smtpqel
