#include "smtp/ReplyReader.h"

#include <algorithm>

#include "smtp/SecretMask.h"

namespace smtpqel {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool HasCode(const std::string& line) {
  return line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]);
}

// The line with its text masked; the code and its separator are the
// protocol's, not something the server repeats.
std::string MaskedLine(const std::string& line, const TSecretMask& mask) {
  const std::size_t kept = HasCode(line) ? std::min<std::size_t>(line.size(), 4) : 0;
  return line.substr(0, kept) + mask.Mask(std::string_view(line).substr(kept));
}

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
  if (!HasCode(line)) {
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

void TReplyReader::Mask(const TSecretMask& mask) {
  if (mask.Empty() || masked_) return;
  masked_ = true;
  unmaskedDeciding_ = TSecret(deciding_);
  // The server's own copies go: their bytes may hold what was masked.
  const auto replace = [&mask](std::string& line) {
    std::string masked = MaskedLine(line, mask);
    TSecret::WipeText(line);
    line = std::move(masked);
  };
  for (std::string& line : lines_) replace(line);
  replace(deciding_);
}

void TReplyReader::Reset() {
  masked_ = false;
  unmaskedDeciding_ = TSecret();
  line_.clear();
  after_cr_ = false;
  taken_ = 0;
  lines_.clear();
  deciding_.clear();
  code_ = 0;
  state_ = TState::Incomplete;
}

}  // namespace smtpqel
