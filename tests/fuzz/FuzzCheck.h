// What every fuzz target shares: a check that stops the run with the failed
// condition (libFuzzer then saves the input that caused it), and a reader of
// the few settings bytes that lead each input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace smtpqel_fuzz {

[[noreturn]] inline void Fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}

// An input split into its leading settings bytes and the payload after them.
// A setting asked for past the end of a short input reads as 0.
class TSettings {
 public:
  TSettings(const std::uint8_t* data, std::size_t size, std::size_t count)
      : data_(data), count_(size < count ? size : count),
        payload_(reinterpret_cast<const char*>(data) + count_, size - count_) {}

  std::uint8_t operator[](std::size_t i) const { return i < count_ ? data_[i] : 0; }
  std::string_view Payload() const { return payload_; }

 private:
  const std::uint8_t* data_;
  std::size_t count_;
  std::string_view payload_;
};

}  // namespace smtpqel_fuzz

#define FUZZ_CHECK(condition)                                                  \
  do {                                                                         \
    if (!(condition)) ::smtpqel_fuzz::Fail(#condition, __FILE__, __LINE__);    \
  } while (0)
