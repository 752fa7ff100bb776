// The configuration file: which settings a text gives for an account, the
// refusals with their line numbers, the command line winning over the file,
// and the file's own options taken out of the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/ConfigFile.h"
#include "cli/ConfigLoad.h"

namespace smtpqel::cli {
namespace {

using Args = std::vector<std::string>;

// Settings above the first section apply to every account. The text also varies its layout on
// purpose: no blanks around '=', extra blanks inside a section's brackets, an indented key, and a
// quoted value whose quotes must not reach the result.
constexpr const char* kSample = R"(# the provider
server = smtp.example.com
port = 587
tls = starttls
from = ann@example.com
user = ann

[account work]
server = mail.work.example
password-command = "pass show work"
from=ann@work.example

[account  home ]
  password-file = /home/ann/.smtp-password
)";

// The text becomes arguments in the --key=value form that the command line parser reads. Their
// order is fixed and not that of the file: from stands before user in the sample but comes out
// last. The port gets no argument of its own; it is appended to the server, so 587 becomes part of
// --server=smtp.example.com:587.
TEST(ConfigFile, TheTopPartAloneOrWithTheChosenAccountOverIt) {
  const struct {
    const char* account;
    Args args;
  } cases[] = {
      {"", {"--server=smtp.example.com:587", "--tls=starttls", "--user=ann", "--from=ann@example.com"}},
      // The account's server takes the top part's port along.
      {"work",
       {"--server=mail.work.example:587", "--tls=starttls", "--user=ann", "--password-command=pass show work",
        "--from=ann@work.example"}},
      {"home",
       {"--server=smtp.example.com:587", "--tls=starttls", "--user=ann", "--password-file=/home/ann/.smtp-password",
        "--from=ann@example.com"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ConfigArguments(kSample, c.account), c.args) << c.account;
  // Carriage returns must be stripped, or one would end up at the end of the host name. Without a
  // port the server stands alone.
  EXPECT_EQ(ConfigArguments("\r\n# only a comment\r\nserver = a.example\r\n", ""), Args{"--server=a.example"});
  // An empty text is no mistake; it contributes nothing.
  EXPECT_TRUE(ConfigArguments("", "").empty());
}

TEST(ConfigFile, MistakesAreNamedWithTheirLine) {
  const struct {
    std::string text;
    const char* account;
    std::string problem;
  } cases[] = {
      {"server smtp.example.com\n", "", "line 1: expected 'key = value'"},
      {"\nsever = x\n", "", "line 2: unknown key 'sever'"},
      {"password = hunter2\n", "", "line 1: unknown key 'password'"},
      {"server =\n", "", "line 1: 'server' needs a value"},
      {"server = a\nserver = b\n", "", "line 2: 'server' is set twice (first on line 1)"},
      {"[work]\n", "", "line 1: the only sections are [account NAME]"},
      {"[account]\n", "", "line 1: the only sections are [account NAME]"},
      {"[account work\n", "", "line 1: the only sections are [account NAME]"},
      {"[account a]\n[account a]\n", "", "line 2: account 'a' appears twice"},
      {"port = 25\n", "", "line 1: 'port' needs 'server'"},
      {"server = a\n", "work", "there is no [account work]"},
  };
  for (const auto& c : cases) {
    try {
      ConfigArguments(c.text, c.account);
      // Reached only if nothing was thrown. ADD_FAILURE records the failure without throwing, so
      // the loop goes on to the next text.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ConfigProblem& problem) {
      // The expected text is a std::string, so this compares characters and not pointers.
      EXPECT_EQ(problem.what(), c.problem) << c.text;
    }
  }
  // The secret itself never appears in a message about the line that held it.
  try {
    ConfigArguments("password = hunter2\n", "");
  } catch (const ConfigProblem& problem) {
    EXPECT_EQ(std::string(problem.what()).find("hunter2"), std::string::npos);
  }
}

TEST(ConfigFile, TheCommandLineWinsOptionByOptionAndSecretSourcesReplaceEachOther) {
  const Args file = {"--server=smtp.example.com:587", "--user=ann", "--password-file=/p", "--from=ann@example.com"};
  // Options are matched by name, whichever way they are written: the file's --server=... gives way
  // to "--server", "other:25". The remaining file arguments come first, then the command line
  // unchanged. Keeping both would leave an option given twice, which the parser refuses for
  // options such as --subject.
  EXPECT_EQ(MergeArguments(file, {"--server", "other:25", "--to=b@x"}),
            (Args{"--user=ann", "--password-file=/p", "--from=ann@example.com", "--server", "other:25", "--to=b@x"}));
  // Here the names differ, yet --password-file must go: two password sources together would be
  // refused by the parser, so the user could not override the file's choice.
  EXPECT_EQ(MergeArguments(file, {"--password-env=PW"}),
            (Args{"--server=smtp.example.com:587", "--user=ann", "--from=ann@example.com", "--password-env=PW"}));
  EXPECT_EQ(MergeArguments({}, {"--to=b@x"}), Args{"--to=b@x"});
}

TEST(ConfigFile, ItsOwnOptionsAreTakenOutOfTheCommandLine) {
  // One option is written with a separate value and one with an equals sign. Both must vanish
  // together with their values, while the other arguments keep their order in rest.
  const ConfigChoice choice = TakeConfigChoice({"--config", "/c", "--to=b@x", "--account=work", "-v"});
  EXPECT_TRUE(choice.given);
  EXPECT_EQ(choice.file, "/c");
  EXPECT_EQ(choice.account, "work");
  EXPECT_EQ(choice.rest, (Args{"--to=b@x", "-v"}));
  // Without --config or --account, given stays false, which lets the caller tell a default from an
  // explicit choice.
  EXPECT_FALSE(TakeConfigChoice({"--to=b@x"}).given);
}

#ifndef _WIN32
// Left out on Windows because it relies on POSIX permission bits.
TEST(ConfigFile, AFileOthersCanReadIsRefusedAndAPrivateOneIsRead) {
  namespace fs = std::filesystem;
  const fs::path path = fs::temp_directory_path() / ("smtpqel-config-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is loaded.
  std::ofstream(path) << "server = a.example\n";
  // Sets the bits outright, whatever the umask gave: 0400 + 0200 + 0040 + 0004 is the 0644 quoted
  // in the message below.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  ConfigChoice choice;
  choice.file = path.string();
  try {
    LoadConfigArguments(choice);
    ADD_FAILURE() << "a file others can read was taken";
  } catch (const ConfigProblem& problem) {
    EXPECT_EQ(problem.what(), "the configuration file " + path.string() +
                                  " can be read or written by other users (mode 0644): chmod 600 " + path.string());
  }
  // Only the mode changes, to 0600, so the load that now succeeds shows that the refusal depended
  // on the permissions and not on the contents.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(LoadConfigArguments(choice), Args{"--server=a.example"});
  choice.account = "none";
  try {
    LoadConfigArguments(choice);
    ADD_FAILURE() << "an account that is not in the file was taken";
  } catch (const ConfigProblem& problem) {
    // Loading from a file puts its path before the problem, which ConfigArguments, given only the
    // text, cannot do.
    EXPECT_EQ(problem.what(), path.string() + ": there is no [account none]");
  }
  fs::remove(path);
}
#endif

}  // namespace
}  // namespace smtpqel::cli
