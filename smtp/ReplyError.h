// The failure of a command the server did not accept: the step it answered
// and the server's whole reply, so the words for it never have to be looked
// up again. Its message is the classic one: the reply's last line from the
// fourth character on.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "mailbase/MailErrors.h"

namespace smtpqel {

// The steps of the replies that answer no command line of their own.
inline constexpr const char* kGreetingStep = "the session";
inline constexpr const char* kMessageStep = "the message";

class EReplyError : public EMailError {
 public:
  // step: "MAIL FROM:<a@x>", "the message" (the final "."), "the session" (the greeting).
  EReplyError(std::string step, std::vector<std::string> lines, int code)
      : EMailError(ClassicText(lines)), step_(std::move(step)), lines_(std::move(lines)), code_(code) {}

  const std::string& Step() const noexcept { return step_; }
  const std::vector<std::string>& Lines() const noexcept { return lines_; }
  int Code() const noexcept { return code_; }

 private:
  static std::string ClassicText(const std::vector<std::string>& lines) {
    if (lines.empty()) return {};
    const std::string& last = lines.back();
    return last.size() > 3 ? last.substr(3) : last;
  }

  std::string step_;
  std::vector<std::string> lines_;
  int code_;
};

}  // namespace smtpqel
