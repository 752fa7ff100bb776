/*
 * Decides whether a reply code lets a command succeed, and folds a reply of several lines into one
 * through ParseServerReply.
 */
#include "smtp/ReplyJudge.h"

#include "smtp/ReplyHints.h"

namespace smtpqel {

bool Accepts(TCommand command, int code) noexcept {
  switch (command) {
    case TCommand::Greeting:
    case TCommand::StartTls:
      return code == 220;
    case TCommand::Rcpt:
      return code == 250 || code == 251;
    case TCommand::Data:
      return code == 354;
    case TCommand::Quit:
      return code == 221;
    case TCommand::Ehlo:
    case TCommand::Helo:
    case TCommand::Mail:
    case TCommand::MessageEnd:
    case TCommand::Rset:
      return code == 250;
  }
  // Reached only by a value outside the enumeration, which thus counts as refused.
  return false;
}

// A single line skips the parser and so keeps its exact spacing; no lines at all give an empty
// text.
std::string OneLine(const std::vector<std::string>& lines) {
  if (lines.size() == 1) return lines.front();
  const TServerReply reply = ParseServerReply(lines);
  std::string text = reply.code != 0 ? std::to_string(reply.code) : std::string();
  for (const std::string& piece : {reply.enhancedCode, reply.text}) {
    if (piece.empty()) continue;
    if (!text.empty()) text += ' ';
    text += piece;
  }
  return text;
}

}  // namespace smtpqel
