// An application/x-www-form-urlencoded body. It carries secrets (a client
// secret, an assertion, a refresh token): its memory is wiped when it goes.
#pragma once

#include <string>
#include <string_view>

namespace smtpqel {

class TFormBody {
 public:
  TFormBody() = default;
  TFormBody(const TFormBody&) = delete;
  TFormBody& operator=(const TFormBody&) = delete;
  ~TFormBody();
  // Appends name=value, both percent-encoded (RFC 3986 unreserved bytes kept).
  void Add(std::string_view name, std::string_view value);
  const std::string& Text() const noexcept { return text_; }

 private:
  std::string text_;
};

std::string PercentEncoded(std::string_view text);

}  // namespace smtpqel
