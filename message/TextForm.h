// How a piece of message text is labelled and carried so that it arrives
// exactly: its character set and whether the body needs quoted-printable.
//
// The character-set rule (documented for users in the manual):
// - a body, Subject or display name is labelled with the message's character
//   set when the text fits it (ASCII fits every set, any bytes fit
//   iso-8859-1, valid UTF-8 fits utf-8), else "utf-8" when it is valid UTF-8,
//   else "iso-8859-1" (every byte is a Latin-1 character);
// - a textual attachment is "us-ascii" when it is ASCII, "utf-8" when it is
//   valid UTF-8, otherwise "iso-8859-1": of the three sets only that one holds
//   any bytes, so it is also the answer under a us-ascii or utf-8 message.
// RFC 5322 (section 2.1.1) caps a line at 998 octets; RFC 2045 section 2.7
// forbids NUL in 7bit text. A body with 8-bit bytes, a NUL or a longer line
// therefore goes quoted-printable.
#pragma once

#include <cstddef>
#include <string_view>

#include "message/MessageTypes.h"
#include "platform/StringList.h"

namespace smtpqel {

// The longest line RFC 5321/5322 allow, without its CR LF.
constexpr std::size_t kMaxLineOctets = 998;

// Bytes fed in pieces of any size, judged as a whole: ASCII, valid UTF-8,
// a NUL, a line longer than kMaxLineOctets (lines end at CR or LF).
class TTextScan {
 public:
  // Takes the next bytes of the text (runs that change no verdict in bulk).
  void Feed(std::string_view bytes) noexcept;
  // True when every byte fed so far is below 128.
  bool Ascii() const noexcept { return ascii_; }
  // True when the bytes fed so far are whole, well-formed UTF-8.
  bool Utf8() const noexcept { return utf8_ && need_ == 0; }
  // True when 8-bit bytes, a NUL or a line of more than kMaxLineOctets was fed.
  bool NeedsEncoding() const noexcept { return nul_ || longLine_ || !ascii_; }
  // True when no NUL and no line of more than kMaxLineOctets was fed: what
  // 8bit text may hold (RFC 6152).
  bool FitsEightBit() const noexcept { return !nul_ && !longLine_; }

 private:
  void FeedByte(unsigned char b) noexcept;
  // The end of the run from p that changes nothing but the line's length
  // (which it adds); stops at the first byte FeedByte must judge.
  const unsigned char* SkipUnremarkable(const unsigned char* p, const unsigned char* end) noexcept;

  bool ascii_ = true;
  bool utf8_ = true;
  bool nul_ = false;
  bool longLine_ = false;
  unsigned need_ = 0;                  // continuation bytes still to come
  unsigned char low_ = 0x80, high_ = 0xBF;  // allowed range of the next one
  std::size_t lineLength_ = 0;
};

// The label of a body, Subject or display name by the rule above.
std::string_view TextCharSetName(const TTextScan& scan, TCharSet messageSet) noexcept;
// The same for one piece of text.
std::string_view TextCharSetName(std::string_view text, TCharSet messageSet) noexcept;
// The label of a textual attachment by the rule above.
std::string_view PartCharSetName(const TTextScan& scan) noexcept;
// The body items (each cut at its line breaks) scanned as one text.
TTextScan ScanLines(const TStringList& lines) noexcept;

}  // namespace smtpqel
