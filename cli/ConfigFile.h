// The configuration file: settings that a program calling smtpqel (or its
// sendmail mode) cannot pass on the command line. One "key = value" per line,
// "#" starts a comment line, keys named like the long options, and optional
// "[account NAME]" sections whose settings win over the ones at the top when
// that account is chosen. Pure: text in, option arguments out.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace smtpqel::cli {

// A file that cannot be used as it is; the message names the line.
class ConfigProblem : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Calls take with each line of text that is neither blank nor a "#" comment,
// without its line break (LF or CR LF) and with its number from 1: the line
// rules the configuration file and the aliases file share.
void ForEachSettingLine(std::string_view text, const std::function<void(std::string_view line, std::size_t number)>& take);

// The keys a file may set; each but "port" is the long option of that name,
// and "log" is --delivery-log (the delivery log; --log stays the session log).
// "require-tls" takes yes or no and stands for the option without a value.
const std::vector<std::string_view>& ConfigKeys();
// The long option a key stands for: "log" is the delivery log (--delivery-log),
// not the session log that --log of the ordinary mode writes.
std::string ConfigKeyOption(std::string_view key);

// The settings of text that apply to account (empty: the top-level ones only)
// as long-option arguments ("--server=mail.example.com:587"); "port" joins
// "server". Throws ConfigProblem for an unknown key, a line that is not
// "key = value", a key given twice in one part, or an account not in the file.
std::vector<std::string> ConfigArguments(std::string_view text, std::string_view account);

// The file's arguments whose option the command line does not give, then the
// command line: options given there win over the file.
std::vector<std::string> MergeArguments(const std::vector<std::string>& fromFile,
                                        const std::vector<std::string>& commandLine);

}  // namespace smtpqel::cli
