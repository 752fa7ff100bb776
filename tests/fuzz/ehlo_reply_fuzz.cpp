// TExtensions against arbitrary EHLO replies: whatever the server sends, the
// table answers consistently: every keyword it reports is found again in any
// case, the login mechanisms are upper case and each appears once, and the
// size limit is read without raising.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "smtp/Extensions.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += static_cast<char>(data[i]);
    }
  }
  smtpqel::TExtensions table;
  table.Parse(lines);
  const std::vector<std::string> mechanisms = table.LoginMechanisms();
  std::set<std::string> seen;
  for (const std::string& mechanism : mechanisms) {
    FUZZ_CHECK(!mechanism.empty());
    FUZZ_CHECK(seen.insert(mechanism).second);
    FUZZ_CHECK(table.OffersLogin(mechanism));
    FUZZ_CHECK(table.OffersLogin(Lower(mechanism)));
    for (char c : mechanism) FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
  }
  FUZZ_CHECK(mechanisms.empty() || table.Has("auth"));
  (void)table.SizeLimit();
  table.Clear();
  FUZZ_CHECK(table.Empty() && !table.Has("STARTTLS") && table.LoginMechanisms().empty());
  return 0;
}
