// smtpqel: sends mail through an SMTP server from a shell script or a cron
// job. A thin front end over TSMTP: main and Run read the command line (after
// the configuration file's settings, when one is asked for) and pick a mode;
// each mode lives in a file of its own (Modes.h).
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/ConfigFile.h"
#include "cli/ConfigLoad.h"
#include "cli/ExitStatus.h"
#include "cli/HelpText.h"
#include "cli/Modes.h"
#include "cli/SessionSettings.h"

namespace smtpqel::cli {
namespace {

// The configuration file's settings before the command line's, when --config,
// --account or SMTPQEL_CONFIG asks for one.
std::variant<std::vector<std::string>, int> WithConfiguration(const std::vector<std::string>& args) {
  const ConfigChoice choice = TakeConfigChoice(args);
  if (!ConfigAskedFor(choice)) return args;
  if (choice.file.empty() && std::find(args.begin(), args.end(), "--config") != args.end())
    return Refuse(ExitStatus::UsageError, "--config needs a file name");
  try {
    return MergeArguments(LoadConfigArguments(choice), choice.rest);
  } catch (const ConfigProblem& problem) {
    return Refuse(ExitStatus::LocalFileError, problem.what());
  }
}

int Run(const std::vector<std::string>& given) {
  const auto configured = WithConfiguration(given);
  if (const int* status = std::get_if<int>(&configured)) return *status;
  const ParsedCommandLine parsed = ParseCommandLine(std::get<std::vector<std::string>>(configured));
  if (std::holds_alternative<ShowHelp>(parsed)) {
    std::fputs(HelpText().c_str(), stdout);
    return ToInt(ExitStatus::Success);
  }
  if (std::holds_alternative<ShowVersion>(parsed)) {
    std::fputs(VersionText().c_str(), stdout);
    return ToInt(ExitStatus::Success);
  }
  if (const auto* usage = std::get_if<UsageError>(&parsed))
    return Refuse(ExitStatus::UsageError, usage->message + " (see smtpqel --help)");
  SendRequest request = std::get<SendRequest>(parsed);
  request.account = TakeConfigChoice(given).account;
  if (request.oauth.login) return RunOAuthLogin(request);
  if (request.flush) return RunFlush(request);
  if (request.queueList) return RunQueueList(request);
  if (request.probe) return RunProbe(request);
  if (!request.preparedFiles.empty()) return RunPreparedSend(request);
  return RunSend(request);
}

// The name the program was started under, without folder and ".exe".
std::string ProgramName(const char* argv0) {
  std::string name = argv0 ? argv0 : "";
  name = name.substr(name.find_last_of("/\\") + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  return name;
}

}  // namespace
}  // namespace smtpqel::cli

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Programs that send mail call "sendmail": a link of that name, or --sendmail first.
    if (smtpqel::cli::ProgramName(argc > 0 ? argv[0] : nullptr) == "sendmail") return smtpqel::cli::RunSendmail(args);
    if (!args.empty() && args[0] == "--sendmail")
      return smtpqel::cli::RunSendmail(std::vector<std::string>(args.begin() + 1, args.end()));
    return smtpqel::cli::Run(args);
  } catch (const std::exception& error) {
    // Nothing should get here; if it does, say so in one line all the same.
    return smtpqel::cli::Refuse(smtpqel::cli::ExitStatus::OtherFailure, std::string("internal error: ") + error.what());
  }
}
