#include "smtp/ReplyJudge.h"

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
  return false;
}

std::string OneLine(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (text.empty()) {
      text = line;
      continue;
    }
    if (line.size() > 4) text.append(" ").append(line, 4);
  }
  return text;
}

}  // namespace smtpqel
