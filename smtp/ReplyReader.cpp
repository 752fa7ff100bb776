#include "smtp/ReplyReader.h"

namespace smtpqel {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::size_t TReplyReader::Feed(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && state_ == TState::Incomplete) {
    const char c = bytes[i];
    if (after_cr_) {
      after_cr_ = false;
      if (c != '\n') {
        // A lone CR ended the line; c is the first byte of what follows.
        EndLine();
        continue;
      }
      ++i;
      if (++taken_ > kMaxReplyBytes) {
        state_ = TState::TooLong;
      } else {
        EndLine();
      }
      continue;
    }
    ++i;
    if (++taken_ > kMaxReplyBytes) {
      state_ = TState::TooLong;
    } else if (c == '\r') {
      after_cr_ = true;  // CR LF or a lone CR: the next byte tells
    } else if (c == '\n') {
      EndLine();
    } else {
      line_ += c;
    }
  }
  return i;
}

void TReplyReader::EndLine() {
  lines_.push_back(std::move(line_));
  line_.clear();
  const std::string& line = lines_.back();
  if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) {
    state_ = TState::Malformed;
    deciding_ = line;
    return;
  }
  if (lines_.size() > 1 && line.compare(0, 3, lines_.front(), 0, 3) != 0) {
    state_ = TState::MixedCodes;
    deciding_ = line;
    return;
  }
  // "250-..." announces another line; "250 text", "250 " and "250" end the reply.
  if (line.size() < 4 || line[3] != '-') {
    state_ = TState::Complete;
    deciding_ = line;
    code_ = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  }
}

std::string TReplyReader::RejectionText() const {
  return deciding_.size() > 3 ? deciding_.substr(3) : deciding_;
}

void TReplyReader::Reset() {
  line_.clear();
  after_cr_ = false;
  taken_ = 0;
  lines_.clear();
  deciding_.clear();
  code_ = 0;
  state_ = TState::Incomplete;
}

}  // namespace smtpqel
