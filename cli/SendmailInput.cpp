#include "cli/SendmailInput.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "message/HeaderBlock.h"
#include "message/TextForm.h"

namespace smtpqel::cli {

namespace {

// Passes bytes on until a line of a single "." starts: a "." at the start of
// a line, and a CR after it, are held until the next byte tells.
class TDotLineEnd {
 public:
  explicit TDotLineEnd(TByteReader raw) : raw_(std::move(raw)) {}

  std::size_t operator()(char* out, std::size_t size) {
    std::size_t given = 0;
    while (given < size) {
      if (!ready_.empty()) {
        const std::size_t count = std::min(size - given, ready_.size());
        std::memcpy(out + given, ready_.data(), count);
        ready_.erase(0, count);
        given += count;
        continue;
      }
      if (ended_) break;
      if (position_ == in_.size() && !Refill()) break;
      if (lineStart_ || !held_.empty()) {
        Judge(in_[position_++]);
        continue;
      }
      // Inside a line: everything up to its LF goes on at once.
      const char* const from = in_.data() + position_;
      const std::size_t room = std::min(size - given, in_.size() - position_);
      const void* lf = std::memchr(from, '\n', room);
      const std::size_t count = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1 : room;
      std::memcpy(out + given, from, count);
      position_ += count;
      given += count;
      lineStart_ = lf != nullptr;
    }
    return given;
  }

 private:
  bool Refill() {
    in_.resize(kPiece);
    in_.resize(raw_(in_.data(), kPiece));
    position_ = 0;
    if (!in_.empty()) return true;
    // "." or ".\r" at the very end is the line too; it is dropped.
    ended_ = true;
    return false;
  }

  // One byte at the start of a line, or after a held "." or ".\r".
  void Judge(char c) {
    if (c == '\n' && !held_.empty()) {
      held_.clear();
      ended_ = true;
      while (Refill()) {
      }
      return;
    }
    if ((c == '.' && held_.empty()) || (c == '\r' && held_ == ".")) {
      held_ += c;
      lineStart_ = false;
      return;
    }
    ready_ += held_;
    ready_ += c;
    held_.clear();
    lineStart_ = c == '\n';
  }

  static constexpr std::size_t kPiece = 64 * 1024;
  TByteReader raw_;
  std::string in_;
  std::size_t position_ = 0;
  std::string held_;   // "", "." or ".\r", met at the start of a line
  std::string ready_;  // held bytes that turned out to be text
  bool lineStart_ = true;
  bool ended_ = false;
};

}  // namespace

TByteReader UntilDotLineReader(TByteReader raw) {
  return [end = std::make_shared<TDotLineEnd>(std::move(raw))](char* out, std::size_t size) { return (*end)(out, size); };
}

namespace {

// The first line of input, read ahead (at most a line's worth of octets and
// its break), then the rest of input: nothing is lost by looking.
class TFirstLineAhead {
 public:
  explicit TFirstLineAhead(TByteReader raw) : raw_(std::move(raw)) {
    char piece[256];
    while (ahead_.find_first_of("\r\n") == std::string::npos && ahead_.size() <= kMaxLineOctets) {
      const std::size_t got = raw_(piece, sizeof piece);
      if (got == 0) break;
      ahead_.append(piece, got);
    }
  }

  std::string_view FirstLine() const {
    const std::string_view ahead(ahead_);
    return ahead.substr(0, ahead.find_first_of("\r\n"));
  }

  std::size_t operator()(char* out, std::size_t size) {
    if (given_ == ahead_.size()) return raw_(out, size);
    const std::size_t count = std::min(size, ahead_.size() - given_);
    std::memcpy(out, ahead_.data() + given_, count);
    given_ += count;
    return count;
  }

 private:
  TByteReader raw_;
  std::string ahead_;
  std::size_t given_ = 0;
};

}  // namespace

SendmailMessage ReadSendmailMessage(TByteReader input) {
  const auto ahead = std::make_shared<TFirstLineAhead>(std::move(input));
  TByteReader replay = [ahead](char* out, std::size_t size) { return (*ahead)(out, size); };
  if (StartsHeaderField(ahead->FirstLine())) return {ReadPreparedMessage(std::move(replay)), false};
  SendmailMessage read{TPreparedMessage{}, true};
  read.message.bodySource = std::make_unique<TPreparedBody>(TLineReader(std::move(replay)));
  return read;
}

TByteReader CountingReader(TByteReader raw, std::shared_ptr<std::uint64_t> count) {
  return [raw = std::move(raw), count](char* out, std::size_t size) {
    const std::size_t got = raw(out, size);
    *count += got;
    return got;
  };
}

std::string WholeInput(TByteReader& reader) {
  std::string text;
  std::string piece(64 * 1024, '\0');
  while (const std::size_t got = reader(piece.data(), piece.size())) text.append(piece.data(), got);
  return text;
}

SendmailMessage ParseSendmailMessage(std::string_view input) {
  if (StartsHeaderField(input.substr(0, input.find_first_of("\r\n")))) return {ParsePreparedMessage(input), false};
  SendmailMessage read{TPreparedMessage{}, true};
  // As ParsePreparedMessage holds a body: each line checked, the last line break dropped.
  TLineReader lines(TextReader(input));
  std::string_view block;
  while (lines.NextBlock(block)) {
  }
  if (!input.empty() && input.back() == '\n') input.remove_suffix(1);
  if (!input.empty() && input.back() == '\r') input.remove_suffix(1);
  read.message.body = std::string(input);
  return read;
}

std::string MessageText(const TPreparedMessage& message) {
  std::string text;
  for (const std::string& field : message.fields) text += field + "\r\n";
  return text + "\r\n" + message.body + "\r\n";
}

std::string_view UntilDotLine(std::string_view input) {
  // What the reader gives is always the start of input.
  TByteReader reader = UntilDotLineReader(TextReader(input));
  std::size_t kept = 0;
  std::string piece(4096, '\0');
  while (const std::size_t got = reader(piece.data(), piece.size())) kept += got;
  return input.substr(0, kept);
}

void AddMissingFields(TPreparedMessage& message, const MissingFieldValues& values) {
  std::vector<std::string> added;
  if (!message.Has("From")) {
    // The list syntax would split a name at "," ";" or "|", and a line break
    // would start a field of its own.
    std::string name;
    for (const char c : values.fullName) {
      const bool blank = c == ',' || c == ';' || c == '|' || c == '\r' || c == '\n' || c == ' ' || c == '\t';
      if (!blank) {
        name += c;
      } else if (!name.empty() && name.back() != ' ') {
        name += ' ';
      }
    }
    if (!name.empty() && name.back() == ' ') name.pop_back();
    const std::string entry = name.empty() ? values.senderAddress : name + "|" + values.senderAddress;
    added.push_back("From: " + FormatAddressList(entry));
  }
  if (!message.Has("Date")) added.push_back("Date: " + values.date);
  if (!message.Has("Message-ID")) added.push_back("Message-ID: " + values.messageId);
  if (!values.recipients.empty() && !message.Has("To")) added.push_back("To: " + FormatAddressList(values.recipients));
  message.fields.insert(message.fields.begin(), added.begin(), added.end());
}

}  // namespace smtpqel::cli
