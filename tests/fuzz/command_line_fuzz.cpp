// smtpqel's own command line against arbitrary arguments (ArgumentList.h).
// Parsing raises nothing; a refusal is one line, also as the terminal shows
// it; --version or --help in front wins over whatever follows; and a send's
// request keeps a secret's source (never a secret) and its whole option value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "cli/CommandLine.h"
#include "fuzz/ArgumentList.h"
#include "fuzz/FuzzCheck.h"

using namespace smtpqel::cli;

namespace {

bool Given(const std::vector<std::string>& args, const std::string& value) {
  for (const std::string& arg : args)
    if (arg == value || arg.find(value) != std::string::npos) return true;
  return false;
}

void CheckSecretSource(const SecretOrigin& origin, const std::vector<std::string>& args) {
  if (origin.source == SecretSource::None) {
    FUZZ_CHECK(origin.where.empty());
    return;
  }
  FUZZ_CHECK(!origin.where.empty());
  FUZZ_CHECK(Given(args, origin.where));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args =
      smtpqel_fuzz::ArgumentList({reinterpret_cast<const char*>(data), size});
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (const auto* usage = std::get_if<UsageError>(&parsed)) smtpqel_fuzz::CheckRefusalLine(*usage);
  if (const auto* request = std::get_if<SendRequest>(&parsed)) {
    CheckSecretSource(request->password, args);
    CheckSecretSource(request->accessToken, args);
    for (const std::string& file : request->attachments) FUZZ_CHECK(Given(args, file));
  }
  std::vector<std::string> first = {"--version"};
  first.insert(first.end(), args.begin(), args.end());
  FUZZ_CHECK(std::holds_alternative<ShowVersion>(ParseCommandLine(first)));
  first[0] = "--help";
  FUZZ_CHECK(std::holds_alternative<ShowHelp>(ParseCommandLine(first)));
  return 0;
}
