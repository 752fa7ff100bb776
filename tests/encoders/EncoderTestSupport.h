// Helpers shared by the encoder tests: running an encoder over bytes, recording
// its progress, and streams that misbehave on purpose.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Exception.h"
#include "platform/Stream.h"
#include "platform/StringList.h"

namespace encoder_test {

inline std::vector<std::string> Lines(const smtpqel::TStringList& list) {
  std::vector<std::string> lines;
  for (std::string_view line : list) lines.emplace_back(line);
  return lines;
}

// Runs Encoder over data (from its start) with the given block size.
template <class Encoder>
std::vector<std::string> EncodeBytes(std::string_view data, std::size_t blockSize = Encoder::kDefaultBlockSize) {
  smtpqel::TMemoryStream source(data);
  smtpqel::TStringList dest;
  Encoder encoder(source, dest);
  encoder.BlockSize = blockSize;
  encoder.Encode();
  return Lines(dest);
}

// Records each progress event of an encoder as (lines in Dest, Progress).
template <class Encoder>
struct ProgressRecorder {
  std::vector<std::pair<std::size_t, std::int32_t>> events;
  void Attach(Encoder& encoder) {
    encoder.OnProgress = [this](Encoder& sender) { events.emplace_back(sender.Dest.Count(), sender.Progress); };
  }
};

// A memory stream that raises EStreamError once failAt bytes have been read.
class FailingStream final : public smtpqel::TStream {
 public:
  FailingStream(std::string data, std::uint64_t failAt) : data_(std::move(data)), fail_at_(failAt) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    if (position_ >= fail_at_) throw smtpqel::EStreamError("read failed");
    std::size_t n = count;
    if (n > data_.size() - position_) n = static_cast<std::size_t>(data_.size() - position_);
    if (n > fail_at_ - position_) n = static_cast<std::size_t>(fail_at_ - position_);
    std::copy_n(data_.data() + position_, n, static_cast<char*>(buffer));
    position_ += n;
    return n;
  }
  std::uint64_t Position() const override { return position_; }
  void SetPosition(std::uint64_t position) override { position_ = position; }
  std::uint64_t Size() const override { return data_.size(); }

 private:
  std::string data_;
  std::uint64_t fail_at_;
  std::uint64_t position_ = 0;
};

// A stream that counts its reads.
class CountingStream final : public smtpqel::TStream {
 public:
  explicit CountingStream(std::string_view data) : inner_(data) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    ++reads;
    return inner_.Read(buffer, count);
  }
  std::uint64_t Position() const override { return inner_.Position(); }
  void SetPosition(std::uint64_t position) override { inner_.SetPosition(position); }
  std::uint64_t Size() const override { return inner_.Size(); }
  int reads = 0;

 private:
  smtpqel::TMemoryStream inner_;
};

}  // namespace encoder_test
