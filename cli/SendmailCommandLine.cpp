#include "cli/SendmailCommandLine.h"

#include <string_view>

#include "smtp/DeliveryOptions.h"

namespace smtpqel::cli {
namespace {

// Letters that take a value (attached or as the next argument), and what
// becomes of it. Those not set here are ignored: -B body type, -X traffic log, -O option,
// -h hop count, -L syslog tag, -A submission mode, -d debug, -C the other
// program's configuration file.
constexpr std::string_view kLettersWithValue = "fFrBNRVXOhLAdC";
// Flags taken and ignored: -m (also to me), -n (no aliases), -U (initial
// submission), -G (relay), -e and -E (error mode, old style).
constexpr std::string_view kIgnoredFlags = "mnUGeE";

struct Refusal {
  std::string message;
};

void ApplyValue(SendmailRequest& request, char letter, const std::string& value) {
  switch (letter) {
    case 'f':
    case 'r':
      request.sender = value;
      break;
    case 'F':
      request.fullName = value;
      break;
    case 'N':
      if (!ValidDsnNotify(value))
        throw Refusal{"-N takes never, or any of success, failure and delay joined by commas, not " + value};
      request.dsnNotify = value;
      break;
    case 'R':
      if (value == "hdrs") {
        request.dsnReturn = "headers";
      } else if (value == "full") {
        request.dsnReturn = value;
      } else {
        throw Refusal{"-R takes full or hdrs, not " + value};
      }
      break;
    case 'V':
      request.envelopeId = value;
      break;
    default:
      break;
  }
}

// -oi and -o i mean -i; every other -o option (-oem, -odi, -oQ/dir) is the
// other program's own setting.
void ApplyOption(SendmailRequest& request, std::string_view option) {
  if (option == "i") request.dotEndsInput = false;
}

void ApplyBMode(std::string_view mode) {
  if (mode == "m" || mode.empty()) return;
  throw Refusal{"-b" + std::string(mode) + " is not supported: only sending a message (-bm) is"};
}

// One argument that starts with "-" and holds letters; may take the next one.
void ParseLetters(SendmailRequest& request, const std::vector<std::string>& args, std::size_t& i) {
  const std::string& arg = args[i];
  for (std::size_t j = 1; j < arg.size(); ++j) {
    const char letter = arg[j];
    const std::string rest = arg.substr(j + 1);
    if (letter == 't') {
      request.recipientsFromHeaders = true;
    } else if (letter == 'i') {
      request.dotEndsInput = false;
    } else if (letter == 'v') {
      request.verbose = true;
    } else if (letter == 'o' || letter == 'b' || letter == 'q') {
      // The rest of the argument is the setting, the mode or the queue interval.
      if (letter == 'o') {
        std::string option = rest;
        if (option.empty() && i + 1 < args.size()) option = args[++i];
        ApplyOption(request, option);
      } else if (letter == 'b') {
        ApplyBMode(rest);
      } else {
        throw Refusal{"-q is not supported: this sendmail keeps no queue"};
      }
      return;
    } else if (kLettersWithValue.find(letter) != std::string_view::npos) {
      std::string value = rest;
      if (value.empty()) {
        if (i + 1 >= args.size()) throw Refusal{std::string("-") + letter + " needs a value"};
        value = args[++i];
      }
      ApplyValue(request, letter, value);
      return;
    } else if (kIgnoredFlags.find(letter) == std::string_view::npos) {
      throw Refusal{std::string("unknown option -") + letter};
    }
  }
}

SendmailRequest Parse(const std::vector<std::string>& args) {
  SendmailRequest request;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (!arg.empty()) request.recipients.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--config" || arg.rfind("--config=", 0) == 0)
      throw Refusal{"--config is refused in sendmail mode: its arguments may come from someone else, so the "
                    "configuration comes only from SMTPQEL_CONFIG, ~/.config/smtpqel/config or /etc/smtpqel.conf"};
    if (arg == "--account" || arg.rfind("--account=", 0) == 0) {
      request.ownOptions.push_back(arg);
      if (arg.find('=') == std::string::npos) {
        if (i + 1 >= args.size()) throw Refusal{arg + " needs a value"};
        request.ownOptions.push_back(args[++i]);
      }
      continue;
    }
    if (arg.rfind("--", 0) == 0) throw Refusal{"unknown option " + arg + " (in sendmail mode only --account)"};
    ParseLetters(request, args, i);
  }
  if (request.recipients.empty() && !request.recipientsFromHeaders)
    throw Refusal{"no recipient: give addresses as arguments or -t to read them from the message"};
  return request;
}

}  // namespace

ParsedSendmailLine ParseSendmailCommandLine(const std::vector<std::string>& args) {
  try {
    return Parse(args);
  } catch (const Refusal& refusal) {
    return UsageError{refusal.message};
  }
}

}  // namespace smtpqel::cli
