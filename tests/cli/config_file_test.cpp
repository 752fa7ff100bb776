// The configuration file: which settings a text gives for an account, the
// refusals with their line numbers, the command line winning over the file,
// and the file's own options taken out of the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "cli/ConfigFile.h"
#include "cli/ConfigLoad.h"

namespace smtpqel::cli {
namespace {

using Args = std::vector<std::string>;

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

// The vectors are compared in order, and that order is not the file's: the sample sets from before
// user, yet --user comes out first. A change to the order in which ConfigArguments emits options
// breaks these cases.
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
  // With CRLF line ends the carriage return must be dropped, or the value would be "a.example\r".
  // With no port key the server is passed on without a suffix.
  EXPECT_EQ(ConfigArguments("\r\n# only a comment\r\nserver = a.example\r\n", ""), Args{"--server=a.example"});
  // An empty text is a valid configuration that sets nothing; it does not raise ConfigProblem.
  EXPECT_TRUE(ConfigArguments("", "").empty());
}

// Without a port key the server value goes through untouched, comma included. With one, the list
// is split at commas or semicolons, each entry gets the port, and the entries are joined again
// with "; ". An address already in brackets, such as [::1], is not bracketed a second time.
TEST(ConfigFile, SeveralServersEachTakeThePort) {
  const struct {
    const char* text;
    Args args;
  } cases[] = {
      {"server = mail1.example.com, mail2.example.com\n", {"--server=mail1.example.com, mail2.example.com"}},
      {"server = mail1.example.com; mail2.example.com\nport = 587\n",
       {"--server=mail1.example.com:587; mail2.example.com:587"}},
      // A bare IPv6 address goes into brackets, so that the port stays a port.
      {"server = 2001:db8::1, [::1]\nport = 2525\n", {"--server=[2001:db8::1]:2525; [::1]:2525"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ConfigArguments(c.text, ""), c.args) << c.text;
}

// The switch has no value on the command line: yes gives the bare --require-tls and no gives
// nothing at all. A section that was not chosen has no effect, so the relaxed account's no leaves
// the option in place when the account is empty.
TEST(ConfigFile, DeliveryOptionsAndTheRequireTlsSwitch) {
  const struct {
    const char* text;
    Args args;
  } cases[] = {
      {"dsn-return = headers\nrequire-tls = yes\ndsn-notify = failure,delay\n",
       {"--dsn-notify=failure,delay", "--dsn-return=headers", "--require-tls"}},
      {"require-tls = no\n", {}},
      {"require-tls = yes\n[account relaxed]\nrequire-tls = no\n", {"--require-tls"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ConfigArguments(c.text, ""), c.args) << c.text;
  // The account's no has to replace the top part's yes before options are made, because there is
  // no option that could cancel --require-tls afterwards.
  EXPECT_EQ(ConfigArguments("require-tls = yes\n[account relaxed]\nrequire-tls = no\n", "relaxed"), Args{});
}

// "log" is the delivery log: a file's "log" must not become the ordinary
// mode's --log, which would replace the session log's file on every run.
TEST(ConfigFile, TheDeliveryLogSyslogAliasesAndOutboxKeys) {
  // The quiet account overrides syslog and queue and inherits log and aliases. The quoted queue
  // path shows that the quotes are removed while the blank inside them stays.
  const std::string text =
      "log = /var/log/smtpqel.log\nsyslog = local3\naliases = /etc/aliases\nqueue = \"/var/spool/smtp qel\"\n"
      "[account quiet]\nsyslog = mail\nqueue = /tmp/q\n";
  EXPECT_EQ(ConfigArguments(text, ""), (Args{"--delivery-log=/var/log/smtpqel.log", "--syslog=local3",
                                             "--aliases=/etc/aliases", "--queue=/var/spool/smtp qel"}));
  EXPECT_EQ(ConfigArguments(text, "quiet"),
            (Args{"--delivery-log=/var/log/smtpqel.log", "--syslog=mail", "--aliases=/etc/aliases", "--queue=/tmp/q"}));
  // The command line's --log is another option and leaves the file's log in place.
  EXPECT_EQ(MergeArguments(ConfigArguments("log = /d.log\n", ""), {"--log=/s.log"}),
            (Args{"--delivery-log=/d.log", "--log=/s.log"}));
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
      {"server = ;;\nport = 587\n", "", "line 1: 'server' names no server"},
      {"server = a\n", "work", "there is no [account work]"},
      {"require-tls = true\n", "", "line 1: 'require-tls' takes yes or no"},
  };
  for (const auto& c : cases) {
    // ADD_FAILURE records the failure without leaving the loop, so one wrongly accepted text does
    // not hide the results of the later cases.
    try {
      ConfigArguments(c.text, c.account);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ConfigProblem& problem) {
      EXPECT_EQ(problem.what(), c.problem) << c.text;
    }
  }
  // The secret itself never appears in a message about the line that held it.
  try {
    // The table above already fails if this text is accepted, so this block looks only at the
    // message. The key may be quoted in it, the value may not.
    ConfigArguments("password = hunter2\n", "");
  } catch (const ConfigProblem& problem) {
    EXPECT_EQ(std::string(problem.what()).find("hunter2"), std::string::npos);
  }
}

TEST(ConfigFile, OAuthSettingsBecomeTheirOptionsAndTheClientSecretSourcesReplaceEachOther) {
  // The empty account leaves the google section out. The scope stands first in the text but comes
  // out last, as options follow their own fixed order.
  const Args file = ConfigArguments(
      "oauth2-scope = https://outlook.office365.com/.default\noauth2-provider = microsoft\n"
      "oauth2-tenant = contoso.onmicrosoft.com\noauth2-client-id = 6731de76\n"
      "oauth2-client-secret-file = /etc/smtpqel/secret\n[account google]\noauth2-provider = google\n"
      "oauth2-service-account = /etc/smtpqel/sa.json\n",
      "");
  EXPECT_EQ(file, (Args{"--oauth2-provider=microsoft", "--oauth2-tenant=contoso.onmicrosoft.com",
                        "--oauth2-client-id=6731de76", "--oauth2-client-secret-file=/etc/smtpqel/secret",
                        "--oauth2-scope=https://outlook.office365.com/.default"}));
  EXPECT_EQ(ConfigArguments("oauth2-provider = microsoft\n[account google]\noauth2-provider = google\n"
                            "oauth2-service-account = /sa.json\noauth2-token-url = https://t.example/token\n",
                            "google"),
            (Args{"--oauth2-provider=google", "--oauth2-service-account=/sa.json", "--oauth2-token-url=https://t.example/token"}));
  // The command replaces the file's --oauth2-client-secret-file although the option names differ,
  // since both supply the same secret. The remaining file options keep their order and the command
  // line follows them.
  EXPECT_EQ(MergeArguments(file, {"--oauth2-client-secret-command=pass show app"}),
            (Args{"--oauth2-provider=microsoft", "--oauth2-tenant=contoso.onmicrosoft.com", "--oauth2-client-id=6731de76",
                  "--oauth2-scope=https://outlook.office365.com/.default", "--oauth2-client-secret-command=pass show app"}));
}

TEST(ConfigFile, TheCommandLineWinsOptionByOptionAndSecretSourcesReplaceEachOther) {
  const Args file = {"--server=smtp.example.com:587", "--user=ann", "--password-file=/p", "--from=ann@example.com"};
  // An option matches by name whichever way its value is written: the two words "--server",
  // "other:25" remove the file's "--server=smtp.example.com:587". The command line's own words are
  // then appended unchanged.
  EXPECT_EQ(MergeArguments(file, {"--server", "other:25", "--to=b@x"}),
            (Args{"--user=ann", "--password-file=/p", "--from=ann@example.com", "--server", "other:25", "--to=b@x"}));
  EXPECT_EQ(MergeArguments(file, {"--password-env=PW"}),
            (Args{"--server=smtp.example.com:587", "--user=ann", "--from=ann@example.com", "--password-env=PW"}));
  EXPECT_EQ(MergeArguments({}, {"--to=b@x"}), Args{"--to=b@x"});
}

TEST(ConfigFile, ItsOwnOptionsAreTakenOutOfTheCommandLine) {
  // Both spellings are covered: --config takes the next word as its value, --account carries it
  // after the equals sign. The word "/c" must leave with its option, or it would stay in rest as a
  // stray argument.
  const ConfigChoice choice = TakeConfigChoice({"--config", "/c", "--to=b@x", "--account=work", "-v"});
  EXPECT_TRUE(choice.given);
  EXPECT_EQ(choice.file, "/c");
  EXPECT_EQ(choice.account, "work");
  EXPECT_EQ(choice.rest, (Args{"--to=b@x", "-v"}));
  EXPECT_FALSE(TakeConfigChoice({"--to=b@x"}).given);
}

#ifndef _WIN32
// Others may read the file (it names where secrets are, it holds none); only
// being writable by them refuses it.
TEST(ConfigFile, AFileOthersCanWriteIsRefusedAndOneTheyCanOnlyReadIsRead) {
  namespace fs = std::filesystem;
  const fs::path path = fs::temp_directory_path() / ("smtpqel-config-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before anything reads it.
  std::ofstream(path) << "server = a.example\n";
  ConfigChoice choice;
  choice.file = path.string();
  // Each round adds one write bit to 0644: the group's bit 0020 gives 0664, the others' bit 0002
  // gives 0646. The string is the mode expected in the message.
  for (const auto& [bits, mode] : {std::pair{fs::perms::group_write, "0664"}, std::pair{fs::perms::others_write, "0646"}}) {
    // By default fs::permissions replaces the whole mode, so the write bit of the previous round
    // does not linger and the umask at creation plays no part.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read | bits);
    try {
      LoadConfigArguments(choice);
      ADD_FAILURE() << "a file others can write was taken";
    } catch (const ConfigProblem& problem) {
      EXPECT_EQ(problem.what(), "the configuration file " + path.string() + " can be written by other users (mode " +
                                    mode + "): chmod go-w " + path.string());
    }
  }
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(LoadConfigArguments(choice), Args{"--server=a.example"});
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(LoadConfigArguments(choice), Args{"--server=a.example"});
  // The mode is 0600 by now, so the refusal can only come from the account lookup.
  // LoadConfigArguments puts the path in front of the message that ConfigArguments gives without
  // one.
  choice.account = "none";
  try {
    LoadConfigArguments(choice);
    ADD_FAILURE() << "an account that is not in the file was taken";
  } catch (const ConfigProblem& problem) {
    EXPECT_EQ(problem.what(), path.string() + ": there is no [account none]");
  }
  fs::remove(path);
}

// SMTPQEL_CONFIG names the file when --config does not, and asks for one in
// the modes that read a file only on request; --config still wins.
TEST(ConfigFile, TheEnvironmentNamesTheFileAndAsksForIt) {
  namespace fs = std::filesystem;
  const std::string stem = "smtpqel-env-config-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  // The two files name different servers, so the resulting option shows which of them was read.
  const fs::path named = fs::temp_directory_path() / (stem + "-named"), given = fs::temp_directory_path() / (stem + "-given");
  std::ofstream(named) << "server = named.example\n";
  std::ofstream(given) << "server = given.example\n";
  // This has to run before the first setenv, and it relies on the variable not being set in the
  // environment the tests are started from.
  EXPECT_FALSE(ConfigAskedFor(TakeConfigChoice({"--to=b@x"})));
  setenv(kConfigVariable, named.c_str(), 1);
  EXPECT_TRUE(ConfigAskedFor(TakeConfigChoice({"--to=b@x"})));
  EXPECT_EQ(LoadConfigArguments(TakeConfigChoice({"--to=b@x"})), Args{"--server=named.example"});
  // The variable still names the other file here, so getting given.example proves that --config
  // takes precedence.
  EXPECT_EQ(LoadConfigArguments(TakeConfigChoice({"--config", given.string()})), Args{"--server=given.example"});
  // A variable that names a missing file is a mistake, not "no file".
  setenv(kConfigVariable, (named.string() + "-missing").c_str(), 1);
  try {
    LoadConfigArguments(TakeConfigChoice({}));
    ADD_FAILURE() << "a missing file named by the environment was passed over";
  } catch (const ConfigProblem& problem) {
    EXPECT_EQ(problem.what(), "the configuration file " + named.string() + "-missing cannot be read: No such file or directory");
  }
  // The environment belongs to the whole process, so a variable left set would reach tests that
  // run later in it.
  unsetenv(kConfigVariable);
  fs::remove(named);
  fs::remove(given);
}
#endif

}  // namespace
}  // namespace smtpqel::cli
