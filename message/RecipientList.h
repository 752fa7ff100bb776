// The entries of a recipient property ("a@x, Bob|b@y;c@z"): maximal runs of
// characters that are neither comma nor semicolon, in order, with the blanks
// around each entry taken off (a list is commonly written with a blank after
// each comma, and "RCPT TO:< b@y>" is not RFC 5321 syntax). Entries that are
// empty or only blanks are skipped. Blanks inside an entry stay. A quoted
// string that opens an entry's name or address ("Smith, Ann"|a@x,
// "a;b"@x) is read whole: its commas and semicolons separate nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace smtpqel {

// Every entry of list, trimmed, in order.
std::vector<std::string> RecipientEntries(std::string_view list);
// text without the blanks and tabs at its start and end.
std::string_view TrimBlanks(std::string_view text) noexcept;

}  // namespace smtpqel
