// The entries of a recipient property ("a@x, Bob|b@y;c@z"): maximal runs of
// characters that are neither comma nor semicolon, in order. Blanks stay
// inside the entries and empty entries are skipped; this is the cut that
// WordCount and ExtractWord make with the recipient delimiters, done in one
// pass.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace smtpqel {

std::vector<std::string> RecipientEntries(std::string_view list);

}  // namespace smtpqel
