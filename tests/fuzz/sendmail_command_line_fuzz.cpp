// The sendmail command line against arbitrary arguments (ArgumentList.h),
// as a caller that passes on someone else's extra parameters gives them.
// Parsing raises nothing; a refusal is one non-empty line as the terminal
// shows it; --config before "--" is always refused and never passed on; what
// is passed on is --account with its value; an accepted line has a recipient
// or -t, and its recipients are arguments as given, none empty.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "cli/SendmailCommandLine.h"
#include "fuzz/ArgumentList.h"
#include "fuzz/FuzzCheck.h"

using namespace smtpqel::cli;

namespace {

bool IsConfig(const std::string& arg) { return arg == "--config" || arg.rfind("--config=", 0) == 0; }
bool IsAccount(const std::string& arg) { return arg == "--account" || arg.rfind("--account=", 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args =
      smtpqel_fuzz::ArgumentList({reinterpret_cast<const char*>(data), size});
  const ParsedSendmailLine parsed = ParseSendmailCommandLine(args);
  if (const auto* usage = std::get_if<UsageError>(&parsed)) {
    smtpqel_fuzz::CheckRefusalLine(*usage);
    return 0;
  }
  const SendmailRequest& request = std::get<SendmailRequest>(parsed);
  FUZZ_CHECK(!request.recipients.empty() || request.recipientsFromHeaders);
  for (const std::string& recipient : request.recipients) FUZZ_CHECK(!recipient.empty());
  // What is passed on: --account=NAME, or --account and its value.
  for (std::size_t i = 0; i < request.ownOptions.size(); ++i) {
    FUZZ_CHECK(IsAccount(request.ownOptions[i]));
    if (request.ownOptions[i] == "--account") ++i;
  }
  // Every recipient is an argument as given.
  for (const std::string& recipient : request.recipients)
    FUZZ_CHECK(std::find(args.begin(), args.end(), recipient) != args.end());
  // An argument that is --config before any "--" would have been refused,
  // unless it is the value that the argument before it takes.
  for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
    if (IsConfig(args[i])) {
      const bool aValue = i > 0 && (args[i - 1] == "--account" ||
                                    (args[i - 1].size() >= 2 && args[i - 1][0] == '-' && args[i - 1][1] != '-'));
      FUZZ_CHECK(aValue);
    }
  }
  return 0;
}
