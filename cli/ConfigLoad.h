// Finding and reading the configuration file: --config FILE, else the file
// the environment variable SMTPQEL_CONFIG names, else
// ~/.config/smtpqel/config, else /etc/smtpqel.conf. The sendmail mode always
// looks for one and takes no --config (its arguments often come partly from
// someone else: a web application's mail function passes them on); the other
// modes read one only when --config, --account or SMTPQEL_CONFIG asks for it,
// so that a file left on the machine does not change a script's command.
#pragma once

#include <string>
#include <vector>

namespace smtpqel::cli {

// The command line with --config and --account taken out (as "--config F",
// "--config=F" and alike).
struct ConfigChoice {
  std::string file;     // --config; empty: look in the usual places
  std::string account;  // --account; empty: the top-level settings only
  bool given = false;   // either option was there
  std::vector<std::string> rest;
};

// The variable that names the configuration file.
inline constexpr const char* kConfigVariable = "SMTPQEL_CONFIG";

// Takes the two options out of args; a missing value is reported by the
// caller through usage (an option at the very end gets an empty value).
ConfigChoice TakeConfigChoice(const std::vector<std::string>& args);

// Whether a mode that reads a file only on request (not the sendmail mode)
// reads one: an option of the choice or SMTPQEL_CONFIG is given.
bool ConfigAskedFor(const ConfigChoice& choice);

// The settings of the chosen file as option arguments (ConfigFile.h); none
// when no file was chosen and neither usual place has one. Throws
// ConfigProblem with the file's name for a file that cannot be read, is not
// to be trusted (PrivateFile.h: its owner, who else may write it), or holds
// a mistake.
std::vector<std::string> LoadConfigArguments(const ConfigChoice& choice);

}  // namespace smtpqel::cli
