/*
 * Turns configuration text into the same long options a user would type, so that settings from
 * both places can go through one parser. ConfigArguments walks the lines, sorts each "key = value"
 * into the top part or an account's part, lays the chosen account over the top part and emits
 * arguments in a fixed order. MergeArguments then puts those before the command line's own,
 * leaving out what the command line replaces. Problems in the text are thrown as ConfigProblem,
 * with the line number where one applies.
 */
#include "cli/ConfigFile.h"

#include <algorithm>
#include <map>
#include <optional>

#include "mailbase/ServerAddress.h"
#include "message/RecipientList.h"

namespace smtpqel::cli {
namespace {

// The line number is kept with the value because some problems, such as a port without a server,
// show only after the whole text is read.
struct Setting {
  std::string value;
  std::size_t line;
};
using Part = std::map<std::string, Setting>;

std::string LineLabel(std::size_t line) { return "line " + std::to_string(line) + ": "; }

// The account a section line names, or none when it is not a section line.
std::optional<std::string> SectionName(std::string_view line, std::size_t number) {
  // The line must not be empty, since front() has no check; ForEachSettingLine passes on no empty
  // lines.
  if (line.front() != '[') return std::nullopt;
  constexpr std::string_view kAccount = "account";
  const std::string_view inside = TrimBlanks(line.substr(1, line.back() == ']' ? line.size() - 2 : line.size() - 1));
  // A blank must follow the word, so "[accounts]" and "[account]" are both refused and a section
  // name is not empty.
  const bool accountWord = inside.substr(0, kAccount.size()) == kAccount && inside.size() > kAccount.size() &&
                           (inside[kAccount.size()] == ' ' || inside[kAccount.size()] == '\t');
  if (line.back() != ']' || !accountWord) throw ConfigProblem(LineLabel(number) + "the only sections are [account NAME]");
  return std::string(TrimBlanks(inside.substr(kAccount.size())));
}

std::string Unquoted(std::string_view value) {
  // The size check keeps a lone quote from counting as both the opening and the closing one. Only
  // the outer pair goes; quotes inside stay as they are.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return std::string(value.substr(1, value.size() - 2));
  return std::string(value);
}

// The option name of an argument, "--server" of "--server=x" (and of "--server").
std::string_view OptionName(std::string_view arg) { return arg.substr(0, arg.find('=')); }

// Options that replace each other: the sources of a password, those of a
// token; any other option stands alone.
std::string_view OptionFamily(std::string_view arg) {
  const std::string_view name = OptionName(arg);
  // "--password-file=x" and "--password-command=y" both come out as "--password-", so either one
  // replaces the other in MergeArguments.
  for (const std::string_view family : {"--password-", "--oauth2-token-", "--oauth2-client-secret-"})
    if (name.substr(0, family.size()) == family) return family;
  return name;
}


// The port key applied to every server of the list: "a, b" and 587 give
// "a:587; b:587"; a bare IPv6 address goes into brackets first.
std::string WithPort(const std::string& servers, const std::string& port) {
  std::string list;
  for (const std::string& entry : SplitServerList(servers)) {
    if (!list.empty()) list += "; ";
    list += (IsIPv6Address(entry) ? "[" + entry + "]" : entry) + ":" + port;
  }
  return list;
}

// A key for an option without a value: "yes" gives the option, "no" leaves it out.
bool IsSwitchKey(std::string_view key) { return key == "require-tls"; }

}  // namespace

void ForEachSettingLine(std::string_view text, const std::function<void(std::string_view, std::size_t)>& take) {
  std::size_t number = 0;
  // With "<=" a last line without a newline is still read; its end is text.size(), so start moves
  // past the size and the loop stops.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string_view line = TrimBlanks(raw);
    // Skipped lines have already been counted, so numbers match the file. A '#' after other text
    // is part of the value.
    if (!line.empty() && line.front() != '#') take(raw, number);
  }
}

std::string ConfigKeyOption(std::string_view key) {
  return key == "log" ? "--delivery-log" : "--" + std::string(key);
}

const std::vector<std::string_view>& ConfigKeys() {
  // This list decides both which keys are accepted and the order of the arguments. A key that
  // takes yes or no must also be named in IsSwitchKey.
  static const std::vector<std::string_view> keys = {
      "server", "port", "tls", "cacert", "user", "password-file", "password-command", "oauth2-token-file",
      "oauth2-token-command", "from", "timeout", "dsn-notify", "dsn-return", "require-tls",
      "log", "syslog", "aliases", "queue", "tls-fingerprint", "helo", "client-cert",
      "oauth2-provider", "oauth2-tenant", "oauth2-client-id", "oauth2-client-secret-file",
      "oauth2-client-secret-command", "oauth2-certificate", "oauth2-service-account", "oauth2-refresh-token-file",
      "oauth2-token-url", "oauth2-scope", "oauth2-device-url", "oauth2-auth-url"};
  return keys;
}

std::vector<std::string> ConfigArguments(std::string_view text, std::string_view account) {
  Part top;
  std::map<std::string, Part> accounts;
  // Points to the part that receives settings. It stays valid while accounts are added, because
  // std::map does not move its elements.
  Part* current = &top;
  ForEachSettingLine(text, [&](std::string_view raw, std::size_t number) {
    const std::string_view line = TrimBlanks(raw);
    if (const auto name = SectionName(line, number)) {
      if (accounts.count(*name)) throw ConfigProblem(LineLabel(number) + "account '" + *name + "' appears twice");
      current = &accounts[*name];
      return;
    }
    // The first '=' splits the line, so a value may contain more of them.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) throw ConfigProblem(LineLabel(number) + "expected 'key = value'");
    const std::string key(TrimBlanks(line.substr(0, equals)));
    // Trimming comes before unquoting, so blanks within quotes survive; a value of "" ends up
    // empty and is refused below.
    const std::string value = Unquoted(TrimBlanks(line.substr(equals + 1)));
    const auto& keys = ConfigKeys();
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
      throw ConfigProblem(LineLabel(number) + "unknown key '" + key + "'");
    if (value.empty()) throw ConfigProblem(LineLabel(number) + "'" + key + "' needs a value");
    if (IsSwitchKey(key) && value != "yes" && value != "no")
      throw ConfigProblem(LineLabel(number) + "'" + key + "' takes yes or no");
    // emplace leaves an existing entry alone and returns it, which supplies the first line's
    // number. The same key in the top part and in an account is no duplicate.
    const auto [earlier, fresh] = current->emplace(key, Setting{value, number});
    if (!fresh)
      throw ConfigProblem(LineLabel(number) + "'" + key + "' is set twice (first on line " +
                          std::to_string(earlier->second.line) + ")");
  });
  Part chosen = top;
  if (!account.empty()) {
    const auto found = accounts.find(std::string(account));
    if (found == accounts.end()) throw ConfigProblem("there is no [account " + std::string(account) + "]");
    // Replaces key by key: with "from" and "server" at the top and only "server" in the account,
    // "from" still applies.
    for (const auto& [key, setting] : found->second) chosen[key] = setting;
  }
  std::vector<std::string> args;
  const auto port = chosen.find("port");
  if (port != chosen.end()) {
    const auto server = chosen.find("server");
    if (server == chosen.end()) throw ConfigProblem(LineLabel(port->second.line) + "'port' needs 'server'");
    server->second.value = WithPort(server->second.value, port->second.value);
    // Only separators ("server = ;;"): there is no server to give the port.
    if (server->second.value.empty())
      throw ConfigProblem(LineLabel(server->second.line) + "'server' names no server");
    // The port is now within the server value; left here, it would also be emitted as an option of
    // its own.
    chosen.erase(port);
  }
  // In the order of ConfigKeys, so that the arguments do not depend on the file's order.
  for (const std::string_view key : ConfigKeys()) {
    const auto found = chosen.find(std::string(key));
    if (found == chosen.end()) continue;
    if (!IsSwitchKey(key)) {
      // Name and value form one argument, so a value with blanks or leading dashes stays with its
      // option.
      args.push_back(ConfigKeyOption(found->first) + "=" + found->second.value);
    } else if (found->second.value == "yes") {
      args.push_back(ConfigKeyOption(found->first));
    }
  }
  return args;
}

std::vector<std::string> MergeArguments(const std::vector<std::string>& fromFile,
                                        const std::vector<std::string>& commandLine) {
  std::vector<std::string> merged;
  for (const std::string& arg : fromFile) {
    // The file's argument is dropped rather than merely placed earlier, because a repeated option
    // such as --server adds to the list instead of replacing it.
    const bool overridden = std::any_of(commandLine.begin(), commandLine.end(), [&arg](const std::string& given) {
      return OptionFamily(given) == OptionFamily(arg);
    });
    if (!overridden) merged.push_back(arg);
  }
  merged.insert(merged.end(), commandLine.begin(), commandLine.end());
  return merged;
}

}  // namespace smtpqel::cli
