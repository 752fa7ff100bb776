// The aliases file (key "aliases"): local names that stand for addresses, in
// the form /etc/aliases and its readers use: "name: address[, address...]",
// "#" comment lines, a line that starts with a blank continues the one before,
// and "default:" for every local name the file does not list. Cron's "root"
// and a script's "admin" then reach a mailbox instead of going out as
// RCPT TO:<root>. Only recipients of the envelope change; the message's own
// fields stay as written. Pure but for LoadAliases.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace smtpqel::cli {

struct AliasTable {
  std::map<std::string, std::vector<std::string>> names;  // lower-case name: its addresses
  std::vector<std::string> fallback;                     // "default:"; empty: a name not listed stays
};

// The table text describes. Throws ConfigProblem naming the line for a line
// without "name:", a name given twice, an entry with no address, and one that
// pipes to a program, writes a file or includes one (only a local delivery
// agent can do those).
AliasTable ParseAliases(std::string_view text);

// recipients (comma-joined entries, as the component takes them) with every
// address that has no "@" replaced by its addresses, or the default's; one
// level deep, as the file's readers do. Names (before "|") of replaced
// entries go; the other entries stay as they are.
std::string ApplyAliases(const std::string& recipients, const AliasTable& aliases);

// Reads path by the rules of a settings file (PrivateFile.h) and parses it;
// throws ConfigProblem with the file's name.
AliasTable LoadAliases(const std::string& path);

}  // namespace smtpqel::cli
