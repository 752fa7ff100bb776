// The configuration file's parser against arbitrary file text. Byte 0 picks
// the account asked for. Only ConfigProblem may be raised; what is accepted
// are long options of the known keys, each at most once and in the keys'
// order, whose values hold no line break; and the arguments written back as
// a file of quoted values parse to the same arguments (so nothing in a value
// was read as something else). The command line merged over them wins.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ConfigFile.h"
#include "fuzz/FuzzCheck.h"

using namespace smtpqel::cli;

namespace {

std::size_t KeyIndex(std::string_view arg) {
  const auto& keys = ConfigKeys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string option = ConfigKeyOption(keys[i]);
    if (arg == option) return i;  // a switch key set to yes
    if (arg.size() > option.size() + 1 && arg.compare(0, option.size() + 1, option + "=") == 0) return i;
  }
  return keys.size();
}

// The arguments as the top part of a file, every value in double quotes.
std::string AsFile(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) {
    const std::size_t equals = arg.find('=');
    const std::string option = arg.substr(0, equals);
    const std::string key = option == ConfigKeyOption("log") ? "log" : option.substr(2);
    text += key + " = \"" + (equals == std::string::npos ? std::string("yes") : arg.substr(equals + 1)) + "\"\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const smtpqel_fuzz::TSettings settings(data, size, 1);
  static const char* const kAccounts[] = {"", "work", "a b", "account"};
  const std::string account = kAccounts[settings[0] % 4];
  std::vector<std::string> args;
  try {
    args = ConfigArguments(settings.Payload(), account);
  } catch (const ConfigProblem& problem) {
    FUZZ_CHECK(*problem.what() != '\0');
    return 0;
  }
  std::size_t previous = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::size_t key = KeyIndex(args[i]);
    FUZZ_CHECK(key < ConfigKeys().size());
    FUZZ_CHECK(ConfigKeys()[key] != "port");  // joined to the server
    FUZZ_CHECK(i == 0 || key > previous);     // once each, in the keys' order
    previous = key;
    FUZZ_CHECK(args[i].find('\n') == std::string::npos);
  }
  // A value that began or ended with blanks or quotes came out of them once:
  // written back quoted, it reads the same.
  std::vector<std::string> again;
  try {
    again = ConfigArguments(AsFile(args), "");
  } catch (const ConfigProblem&) {
    FUZZ_CHECK(!"the arguments written back as a file were refused");
  }
  FUZZ_CHECK(again == args);
  FUZZ_CHECK(MergeArguments(args, {}) == args);
  FUZZ_CHECK(MergeArguments({}, args) == args);
  FUZZ_CHECK(MergeArguments(args, args) == args);  // the command line's own replace the file's
  return 0;
}
