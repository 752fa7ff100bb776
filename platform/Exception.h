// The root of every error the component raises: one message text, nothing else.
// Errors are mapped to results (false, an exit status, a COM exception report)
// only at the edges of the system.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace smtpqel {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  // The text that goes with the failure.
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A file that cannot be opened or created; the message names the file.
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};

// A file that was opened but cannot be read or written.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace smtpqel
