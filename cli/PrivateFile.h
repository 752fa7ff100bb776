// Files that hold secrets or say where to find them (a password file, the
// configuration file) must be private to their owner, as ssh requires of its
// keys: another user who can read one can log in as us, one who can write it
// can make us run a command of theirs.
#pragma once

#include <string>
#include <string_view>

namespace smtpqel::cli {

// Why the file is not private ("the password file F can be read or written by
// other users (mode 0644): chmod 600 F"), or "" when it is or does not exist
// (opening it reports that). Windows has no such bits: always "".
std::string NotPrivateReason(const std::string& path, std::string_view what);

}  // namespace smtpqel::cli
