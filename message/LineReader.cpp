/*
 * Cuts a byte stream into lines, or into blocks of whole lines, over one buffer. NextLine and
 * NextBlock find breaks with FindBreak, have CountLine number and measure each line, call Fill
 * when bytes run short, and hand out a view through Take. The bytes from position_ on are not yet
 * handed out; Fill drops those before it and moves the rest to the front, which is why a view does
 * not outlast the next call.
 */
#include "message/LineReader.h"

#include <algorithm>
#include <cstring>

#include "message/MessageFormatError.h"
#include "message/TextForm.h"

namespace smtpqel {

TByteReader TextReader(std::string_view text) {
  return [text, offset = std::size_t{0}](char* buffer, std::size_t size) mutable {
    const std::size_t count = std::min(size, text.size() - offset);
    std::memcpy(buffer, text.data() + offset, count);
    offset += count;
    return count;
  };
}

void RefuseLongLine(std::size_t number) {
  throw EMessageFormatError("line " + std::to_string(number) + " of the message is longer than " +
                            std::to_string(kMaxLineOctets) + " octets, which SMTP cannot carry unchanged");
}

TLineReader::TLineReader(TByteReader reader) : reader_(std::move(reader)) {}

TLineReader::TBreak TLineReader::FindBreak(std::size_t from) const {
  const char* const data = buffer_.data();
  const std::size_t size = buffer_.size();
  for (std::size_t i = from; i < size; ++i) {
    if (data[i] == '\n') return {i, 1};
    if (data[i] != '\r') continue;
    if (i + 1 < size) return {i, data[i + 1] == '\n' ? std::size_t{2} : std::size_t{1}};
    return {i, ended_ ? std::size_t{1} : std::size_t{0}};
  }
  return {size, 0};
}

void TLineReader::Fill(std::size_t wanted) {
  buffer_.erase(0, position_);
  position_ = 0;
  while (!ended_ && buffer_.size() < wanted) {
    const std::size_t have = buffer_.size();
    // Grown first to give reader_ room, then cut back to what came; a short read just loops, and 0
    // marks the end.
    buffer_.resize(wanted);
    const std::size_t got = reader_(buffer_.data() + have, wanted - have);
    buffer_.resize(have + got);
    if (got == 0) ended_ = true;
  }
}

void TLineReader::CountLine(std::size_t length) {
  ++lines_;
  if (length > kMaxLineOctets) RefuseLongLine(lines_);
}

std::string_view TLineReader::Take(std::size_t end) {
  const std::string_view taken(buffer_.data() + position_, end - position_);
  consumed_ += taken.size();
  position_ = end;
  return taken;
}

bool TLineReader::NextLine(std::string_view& line) {
  for (;;) {
    const TBreak found = FindBreak(position_);
    if (found.length != 0) {
      const std::size_t length = found.at - position_;
      CountLine(length);
      // Take includes the break so that consumed_ counts it; the view is then cut to the line.
      line = Take(found.at + found.length).substr(0, length);
      return true;
    }
    if (ended_) {
      // Input that ends in a break has no further empty line; input that does not still gives its
      // last line.
      if (position_ == buffer_.size()) return false;
      CountLine(buffer_.size() - position_);
      line = Take(buffer_.size());
      return true;
    }
    // Refused before the rest of the line is read.
    if (found.at - position_ > kMaxLineOctets) CountLine(found.at - position_);
    Fill(buffer_.size() - position_ + kBlockOctets);
  }
}

bool TLineReader::NextBlock(std::string_view& block) {
  if (buffer_.size() - position_ < kBlockOctets) Fill(kBlockOctets);
  if (position_ == buffer_.size()) return false;
  std::size_t end = position_;
  for (;;) {
    // Each pass moves end past one whole line; a part line behind the last break stays buffered
    // for the next call.
    const TBreak found = FindBreak(end);
    if (found.length != 0) {
      CountLine(found.at - end);
      end = found.at + found.length;
      continue;
    }
    if (ended_) {
      if (end < buffer_.size()) CountLine(buffer_.size() - end);
      end = buffer_.size();
    } else if (found.at - end > kMaxLineOctets) {
      // A full block holds at least one whole line unless this one is too long.
      CountLine(found.at - end);
    }
    break;
  }
  block = Take(end);
  return true;
}

}  // namespace smtpqel
