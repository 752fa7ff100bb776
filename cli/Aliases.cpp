/*
 * Reads an aliases file into an AliasTable and rewrites recipient lists with it. LoadAliases
 * fetches the text and hands it to ParseAliases, which works on the entries that Entries has
 * joined from their continuation lines. A line that breaks the rules throws ConfigProblem, so a
 * table is returned whole or not at all. ApplyAliases takes the finished table and does not change
 * it; both sides lower the case of names, so lookups match.
 */
#include "cli/Aliases.h"

#include <algorithm>

#include "cli/ConfigFile.h"
#include "cli/PrivateFile.h"
#include "mailbase/AddressRoutines.h"
#include "message/RecipientList.h"

namespace smtpqel::cli {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return lower;
}

struct Entry {
  std::string line;  // with its continuations, joined by a blank
  std::size_t number;
};

// The entries of text, continuation lines joined to theirs.
std::vector<Entry> Entries(std::string_view text) {
  std::vector<Entry> entries;
  ForEachSettingLine(text, [&entries](std::string_view raw, std::size_t number) {
    const std::string_view line = TrimBlanks(raw);
    const bool continues = raw.front() == ' ' || raw.front() == '\t';
    // "root: a@x," followed by "  b@x" becomes "root: a@x, b@x", and keeps the number of its first
    // line for messages.
    if (continues && !entries.empty()) {
      entries.back().line.append(" ").append(line);
    } else if (continues) {
      throw ConfigProblem("line " + std::to_string(number) + ": a continuation line with no entry before it");
    } else {
      entries.push_back({std::string(line), number});
    }
  });
  return entries;
}

}  // namespace

AliasTable ParseAliases(std::string_view text) {
  AliasTable table;
  for (const Entry& entry : Entries(text)) {
    const std::string label = "line " + std::to_string(entry.number) + ": ";
    const std::size_t colon = entry.line.find(':');
    // Without a colon, substr takes the whole line, so this is well defined before the test below
    // refuses it.
    const std::string name = Lower(TrimBlanks(std::string_view(entry.line).substr(0, colon)));
    if (colon == std::string::npos || name.empty() || name.find_first_of(" \t@") != std::string::npos)
      throw ConfigProblem(label + "expected 'name: address[, address...]'");
    std::vector<std::string> addresses = RecipientEntries(std::string_view(entry.line).substr(colon + 1));
    if (addresses.empty()) throw ConfigProblem(label + "'" + name + "' names no address");
    for (const std::string& address : addresses) {
      if (address.front() == '|' || address.front() == '/' || Lower(address).rfind(":include:", 0) == 0)
        throw ConfigProblem(label + "'" + address +
                            "' is a program, a file or an include: only addresses can be sent to");
    }
    // An empty list means the name is new, because an entry without addresses was refused above.
    // "Root" and "root" count as one name.
    std::vector<std::string>& target = name == "default" ? table.fallback : table.names[name];
    if (!target.empty()) throw ConfigProblem(label + "'" + name + "' is listed twice");
    target = std::move(addresses);
  }
  return table;
}

// With "root: a@x, b@x", the list "root,ann@y" becomes "a@x,b@x,ann@y". Replacements are not
// looked up again, so aliases naming each other cannot loop.
std::string ApplyAliases(const std::string& recipients, const AliasTable& aliases) {
  std::string applied;
  const auto add = [&applied](const std::string& entry) {
    if (!applied.empty()) applied += ',';
    applied += entry;
  };
  for (const std::string& entry : RecipientEntries(recipients)) {
    std::string address, name;
    SplitAddress(entry, address, name);
    const std::string_view bare = TrimBlanks(address);
    if (bare.empty() || bare.find('@') != std::string_view::npos) {
      add(entry);
      continue;
    }
    const auto found = aliases.names.find(Lower(bare));
    const std::vector<std::string>* replacement = found != aliases.names.end() ? &found->second : &aliases.fallback;
    if (replacement->empty()) {
      add(entry);
      continue;
    }
    for (const std::string& to : *replacement) add(to);
  }
  return applied;
}

AliasTable LoadAliases(const std::string& path) {
  const std::string text = ReadTrusted<ConfigProblem>(path, FileTrust::Settings, "the aliases file");
  try {
    return ParseAliases(text);
  } catch (const ConfigProblem& problem) {
    // Puts the path before the line number; errors from reading pass unchanged, being thrown
    // outside the try.
    throw ConfigProblem(path + ": " + problem.what());
  }
}

}  // namespace smtpqel::cli
