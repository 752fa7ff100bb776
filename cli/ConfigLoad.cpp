#include "cli/ConfigLoad.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cli/ConfigFile.h"
#include "cli/PrivateFile.h"

namespace smtpqel::cli {
namespace {

constexpr const char* kSystemConfig = "/etc/smtpqel.conf";

// The user's file under $XDG_CONFIG_HOME, else ~/.config (on Windows without
// HOME: %APPDATA%); "" without any of them.
std::string UserConfigPath() {
  // An empty variable counts as unset. The first non-empty one decides alone: with XDG_CONFIG_HOME
  // set, the file under HOME is not tried.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/smtpqel/config";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/smtpqel/config";
  if (const char* appData = std::getenv("APPDATA"); appData && *appData) return std::string(appData) + "\\smtpqel\\config";
  return {};
}

// The file the environment names; "" when SMTPQEL_CONFIG is unset or empty.
std::string EnvironmentConfigPath() {
  const char* named = std::getenv(kConfigVariable);
  return named ? named : "";
}

std::string FoundConfigPath() {
  if (std::string named = EnvironmentConfigPath(); !named.empty()) return named;
  std::error_code ignored;
  for (const std::string& path : {UserConfigPath(), std::string(kSystemConfig)})
    if (!path.empty() && std::filesystem::exists(path, ignored)) return path;
  return {};
}

// The whole file, judged (PrivateFile.h) before a byte of it is read.
std::string ReadConfigFile(const std::string& path) {
  return ReadTrusted<ConfigProblem>(path, FileTrust::Settings, "the configuration file");
}

}  // namespace

bool ConfigAskedFor(const ConfigChoice& choice) { return choice.given || !EnvironmentConfigPath().empty(); }

ConfigChoice TakeConfigChoice(const std::vector<std::string>& args) {
  ConfigChoice choice;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string* target = nullptr;
    std::string name;
    for (const auto& [option, field] : {std::pair{"--config", &choice.file}, std::pair{"--account", &choice.account}}) {
      if (arg == option || arg.rfind(std::string(option) + "=", 0) == 0) {
        target = field;
        name = option;
      }
    }
    if (!target) {
      choice.rest.push_back(arg);
      continue;
    }
    choice.given = true;
    // "--config=F" is longer than the 8-character name, so the value starts at index 9. A bare
    // "--config" takes the next argument, and ++i keeps that out of rest.
    if (arg.size() > name.size()) {
      *target = arg.substr(name.size() + 1);
    } else if (i + 1 < args.size()) {
      *target = args[++i];
    }
  }
  return choice;
}

std::vector<std::string> LoadConfigArguments(const ConfigChoice& choice) {
  const std::string path = choice.file.empty() ? FoundConfigPath() : choice.file;
  if (path.empty()) {
    if (!choice.account.empty())
      throw ConfigProblem("--account " + choice.account + " needs a configuration file, and there is none (" +
                          std::string(kConfigVariable) + ", " + UserConfigPath() + " or " + kSystemConfig + ")");
    return {};
  }
  const std::string text = ReadConfigFile(path);
  try {
    return ConfigArguments(text, choice.account);
  } catch (const ConfigProblem& problem) {
    throw ConfigProblem(path + ": " + problem.what());
  }
}

}  // namespace smtpqel::cli
