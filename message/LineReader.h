// The lines of a message read from a byte source in bounded pieces, so that a
// message of any size needs about one block of memory.
//
// Lines end at CR LF, lone CR and lone LF; a CR that ends what was read so far
// waits for the next byte before it counts. Lines are numbered from 1 and a
// line over kMaxLineOctets is refused (EMessageFormatError, naming its number)
// as soon as that many octets without a break were read, before the rest of
// it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace smtpqel {

// Puts up to size bytes at buffer and returns how many; 0 once the source
// ended. Raises when the source cannot be read.
using TByteReader = std::function<std::size_t(char* buffer, std::size_t size)>;

// A byte source over text that the caller keeps alive.
TByteReader TextReader(std::string_view text);

// Refuses line number of the message for being longer than kMaxLineOctets.
[[noreturn]] void RefuseLongLine(std::size_t number);

class TLineReader {
 public:
  // About what one NextBlock gives; the line that crosses it comes whole.
  static constexpr std::size_t kBlockOctets = 64 * 1024;

  explicit TLineReader(TByteReader reader);

  // The next line without its break; false at the end. The view lasts until
  // the next call.
  bool NextLine(std::string_view& line);
  // The next whole lines, each with its own break (the last line of the input
  // may have none), about kBlockOctets of them; false at the end.
  bool NextBlock(std::string_view& block);
  // Whether the source ended and everything it gave was handed out.
  bool AtEnd() const noexcept { return ended_ && position_ == buffer_.size(); }
  // How many bytes NextLine and NextBlock handed out, breaks included.
  std::uint64_t Consumed() const noexcept { return consumed_; }

 private:
  // A line break at at of length octets; length 0 when there is none in the
  // buffer (at is its end) or a CR at its end waits for the next byte (at is
  // that CR).
  struct TBreak {
    std::size_t at;
    std::size_t length;
  };
  TBreak FindBreak(std::size_t from) const;
  // Keeps what was not handed out and reads until wanted bytes wait or the
  // source ended.
  void Fill(std::size_t wanted);
  // Counts one more line of length octets, refusing it when too long.
  void CountLine(std::size_t length);
  std::string_view Take(std::size_t end);

  TByteReader reader_;
  std::string buffer_;
  std::size_t position_ = 0;
  std::size_t lines_ = 0;
  std::uint64_t consumed_ = 0;
  bool ended_ = false;
};

}  // namespace smtpqel
