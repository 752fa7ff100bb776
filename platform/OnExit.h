// TOnExit: runs a function when the scope is left, also by an exception.
#pragma once

#include <utility>

namespace smtpqel {

template <class F>
class TOnExit {
 public:
  explicit TOnExit(F f) : f_(std::move(f)) {}
  ~TOnExit() { f_(); }
  TOnExit(const TOnExit&) = delete;
  TOnExit& operator=(const TOnExit&) = delete;

 private:
  F f_;
};

}  // namespace smtpqel
