// The words of a failure that comes from a server's reply: the step, the
// whole reply (code, enhanced status code of RFC 3463, text) and, for the
// replies users meet most, one sentence that says what to do. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace smtpqel {

// A server's reply taken apart.
struct TServerReply {
  int code = 0;              // 0 when the reply did not start with three digits
  std::string enhancedCode;  // "5.7.8"; empty when the server sent none
  std::string text;          // the lines' texts, joined by blanks
};

// Takes apart the lines of one reply (each with its code, line breaks
// removed). The enhanced code is read from the first line and dropped from
// every line that repeats it.
TServerReply ParseServerReply(const std::vector<std::string>& lines);

// The sentence that says what to do about the reply; empty for replies that
// need none beyond their own words.
std::string ReplyHint(const TServerReply& reply);

// "STEP refused: CODE ENH TEXT", then the hint when there is one; for
// example "RCPT TO:<nobody@example.com> refused: 550 5.1.1 <nobody@example.com>:
// Recipient address rejected".
std::string RefusalText(std::string_view step, const TServerReply& reply);
// The same with hint in place of ReplyHint's ("" for none).
std::string RefusalText(std::string_view step, const TServerReply& reply, std::string_view hint);

// The hint for a login refused although the token endpoint had just issued
// the token: what Microsoft requires for app-only SMTP (5.7.3), that SMTP
// AUTH must be on (5.7.139), else that the token does not fit this server.
std::string IssuedTokenRefusalHint(const TServerReply& reply);

}  // namespace smtpqel
