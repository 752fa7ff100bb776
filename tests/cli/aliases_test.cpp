// The aliases file: how its lines are read, and which recipients change.
#include <gtest/gtest.h>

#include "cli/Aliases.h"
#include "cli/ConfigFile.h"

namespace smtpqel::cli {
namespace {

// Between them the lines hold a comment, a name in mixed case, a list with a display name, an
// entry continued on an indented line that ends in CRLF, a blank line and the default.
const char kFile[] =
    "# cron and the scripts\n"
    "root: admin@example.org\n"
    "Backup: ops@example.org, Ann Smith|ann@example.org\n"
    "team: a@example.org,\n"
    "  b@example.org\r\n"
    "\n"
    "default: catchall@example.org\n";

TEST(Aliases, LocalNamesBecomeTheirAddressesAndAddressesWithADomainStay) {
  const AliasTable table = ParseAliases(kFile);
  const struct {
    const char* recipients;
    const char* applied;
  } cases[] = {
      {"root", "admin@example.org"},
      {"ROOT, bob@example.com", "admin@example.org,bob@example.com"},
      {"backup", "ops@example.org,Ann Smith|ann@example.org"},
      {"team", "a@example.org,b@example.org"},
      {"Cron|root", "admin@example.org"},
      {"somebody", "catchall@example.org"},
      {"root@example.com", "root@example.com"},
      {"\"root, x\"@example.com", "\"root, x\"@example.com"},
  };
  // Cron|root gives up its display name when root is replaced, while a name inside an entry, such
  // as Ann Smith, is kept. The comma inside the quoted local part must not split that address in
  // two.
  for (const auto& c : cases) EXPECT_EQ(ApplyAliases(c.recipients, table), c.applied) << c.recipients;
  // Without a default, a name the file does not list goes on as it is; one level only.
  const AliasTable noDefault = ParseAliases("root: postmaster\npostmaster: pm@example.org\n");
  EXPECT_EQ(ApplyAliases("root,nobody", noDefault), "postmaster,nobody");
}

TEST(Aliases, LinesThatAreNoAliasAreNamed) {
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"root admin@example.org\n", "line 1: expected 'name: address[, address...]'"},
      {"# c\n: a@x\n", "line 2: expected 'name: address[, address...]'"},
      {"a@b: c@d\n", "line 1: expected 'name: address[, address...]'"},
      {"root:\n", "line 1: 'root' names no address"},
      {"root: a@x\nRoot: b@x\n", "line 2: 'root' is listed twice"},
      {"root: |/usr/bin/procmail\n", "line 1: '|/usr/bin/procmail' is a program, a file or an include: only addresses can be sent to"},
      {"root: /var/mail/root\n", "line 1: '/var/mail/root' is a program, a file or an include: only addresses can be sent to"},
      {"list: :include:/etc/list\n", "line 1: ':include:/etc/list' is a program, a file or an include: only addresses can be sent to"},
      {"  a@x\n", "line 1: a continuation line with no entry before it"},
  };
  for (const auto& c : cases) {
    try {
      ParseAliases(c.text);
      // Reached when ParseAliases returns instead of throwing; the failure is recorded and the
      // loop goes on to the next case. An exception of another type would end the test.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ConfigProblem& problem) {
      EXPECT_EQ(std::string(problem.what()), c.problem);
    }
  }
}

}  // namespace
}  // namespace smtpqel::cli
