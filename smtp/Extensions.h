// TExtensions: what a server's EHLO reply says it supports (RFC 5321 4.1.1.1),
// as one table the session steps consult: may I start TLS, which login
// mechanisms, the size limit, may I pipeline.
//
// Every line after the first is a keyword (matched without regard to case)
// followed by its parameters separated by blanks. The old "AUTH=" form that
// some servers still send beside "AUTH" is taken as AUTH. Unknown keywords are
// kept but nobody asks for them; an empty line (one server family ends the
// reply with a bare "250 ") is ignored. Pure: no socket.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace smtpqel {

class TExtensions {
 public:
  // Reads the lines of a whole EHLO reply (code included, line breaks not),
  // replacing what the table held. The first line is the greeting.
  void Parse(const std::vector<std::string>& replyLines);
  // Forgets every extension (after STARTTLS the server's list may change).
  void Clear() noexcept { keywords_.clear(); }
  bool Empty() const noexcept { return keywords_.empty(); }

  // Whether the keyword was offered (case-insensitive).
  bool Has(std::string_view keyword) const;
  // Its parameters as the server sent them (keywords upper-cased, parameters
  // as given); empty when not offered or offered without any.
  const std::vector<std::string>& Parameters(std::string_view keyword) const;
  // Whether AUTH lists the mechanism (case-insensitive).
  bool OffersLogin(std::string_view mechanism) const;
  // The mechanisms AUTH lists, upper-cased, each once, in the server's order.
  std::vector<std::string> LoginMechanisms() const;
  // The SIZE limit in octets; 0 when none was given (or SIZE 0: no limit).
  std::uint64_t SizeLimit() const;

 private:
  std::map<std::string, std::vector<std::string>> keywords_;  // upper-cased keyword -> parameters
};

}  // namespace smtpqel
