// TQuotedPrintable: text read from a byte stream as quoted-printable lines
// (RFC 2045, section 6.7), appended to a string list.
//
// Paragraph by paragraph: the text up to a line break is cut at blanks into
// pieces of at most 65 characters (before quoting), every piece but the last
// ends with the soft line break "=", and bytes below 32, "=" and bytes from 128
// are written "=XX" (upper-case hex). Kept from the classic encoder although RFC 2045
// says otherwise: the 65-character limit counts before quoting (a line may
// reach 196 characters), a blank ending a paragraph stays literal, 127 is
// literal, and the source's last byte is always data (a final CR or LF becomes
// "=0D" or "=0A"). Differences from the classic encoder, on purpose:
//  - CR LF is one line break and every other lone CR or lone
//    LF is a line break of its own, so blank lines of LF-only or CR-only
//    files are kept (a CR LF file encodes exactly as the classic encoder does);
//  - a zero byte is data, written "=00", and does not end the
//    paragraph's text;
//  - the source is read in blocks of BlockSize bytes and ProcessMessages runs
//    once per block read, not after every byte.
#pragma once

#include <cstddef>
#include <functional>

#include "encoders/MIMEError.h"
#include "platform/Stream.h"
#include "platform/StringList.h"

namespace smtpqel {

class TQuotedPrintable {
 public:
  // A paragraph holds at most this many bytes (the original's 0x6000-byte
  // buffer less its terminating zero); one more raises EMIMEError.
  static constexpr std::size_t kMaxParagraph = 24575;
  // Characters of a piece before quoting.
  static constexpr std::size_t kPieceWidth = 65;
  // The longest line: every character of a piece quoted, and the soft break.
  static constexpr std::size_t kMaxLineLength = kPieceWidth * 3 + 1;
  static constexpr std::size_t kDefaultBlockSize = 64 * 1024;

  // Keeps the two references (neither is owned); Canceled starts False.
  TQuotedPrintable(TStream& Source, TStringList& Dest);
  TQuotedPrintable(const TQuotedPrintable&) = delete;
  TQuotedPrintable& operator=(const TQuotedPrintable&) = delete;

  // Appends the lines for Source, from its position to its end, to Dest
  // (lines already there stay). Stops after the current paragraph once
  // Canceled is True (it is never reset here, so a flag set beforehand stops
  // after the first paragraph) and returns normally. Raises EMIMEError "Paragraph
  // is too large" for a paragraph of more than kMaxParagraph bytes, with the
  // lines of the paragraphs before it left in Dest; exceptions of Source, Dest
  // and ProcessMessages pass through the same way.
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
