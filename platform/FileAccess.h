// Who owns an open file and who else may read or write it: the facts that
// decide whether a file that names a command or holds a secret can be
// trusted (the rules themselves belong to whoever reads the file).
#pragma once

#include <cstdint>
#include <cstdio>

namespace smtpqel {

struct TFileAccess {
  bool known = false;       // false on Windows, whose files carry no such bits
  bool checked = false;     // a regular file or a named pipe: the kinds whose owner and bits count
  std::uint32_t owner = 0;  // the owner's user id
  std::uint32_t mode = 0;   // the permission bits (07777)
};

// The facts of an open file (natively through fstat; on Windows nothing known).
TFileAccess AccessOf(std::FILE* file);

// The user id the program acts as (the effective one); 0 on Windows.
std::uint32_t CurrentUserId();

}  // namespace smtpqel
