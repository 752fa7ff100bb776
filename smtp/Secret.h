// TSecret: a password or an access token. Its text comes out only through
// Reveal(), at the one place that encodes it for the wire; everywhere else it
// formats as "<hidden>" (streams, test failure output), so a log line, an
// error message or a test report cannot show it by accident. The memory that
// held the text is wiped when the value is replaced or destroyed.
#pragma once

#include "platform/Wipe.h"

#include <ostream>
#include <string>
#include <utility>

namespace smtpqel {

class TSecret {
 public:
  TSecret() = default;
  explicit TSecret(std::string text) : text_(std::move(text)) {}
  TSecret(const TSecret&) = default;
  TSecret& operator=(const TSecret& other) {
    if (this != &other) {
      Wipe();
      text_ = other.text_;
    }
    return *this;
  }
  TSecret(TSecret&& other) noexcept : text_(std::move(other.text_)) { other.Wipe(); }
  TSecret& operator=(TSecret&& other) noexcept {
    if (this != &other) {
      Wipe();
      text_ = std::move(other.text_);
      other.Wipe();
    }
    return *this;
  }
  ~TSecret() { Wipe(); }

  // The text itself: only for encoding it into a command.
  const std::string& Reveal() const noexcept { return text_; }
  bool Empty() const noexcept { return text_.empty(); }

  // Clears a working copy that held secret text, so the bytes do not linger:
  // all of its memory, also what lies past its end after it was shortened
  // or cleared (growing to the capacity never reallocates).
  static void WipeText(std::string& text) noexcept { platform::WipeString(text); }

  // What every log and message shows instead of the text.
  static constexpr const char* kShown = "<hidden>";

 private:
  void Wipe() noexcept { WipeText(text_); }

  std::string text_;
};

inline std::ostream& operator<<(std::ostream& out, const TSecret&) { return out << TSecret::kShown; }
// GoogleTest prints values through PrintTo when it finds one.
inline void PrintTo(const TSecret&, std::ostream* out) { *out << TSecret::kShown; }

}  // namespace smtpqel
