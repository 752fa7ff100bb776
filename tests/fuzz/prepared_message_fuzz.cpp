// The prepared message parser and the -t envelope against arbitrary message
// text, as --send and the sendmail mode read it. Byte 0 bit 0 applies the
// sendmail mode's "." rule first. Only EMessageFormatError may be raised; an
// accepted message has fields that are "name:" lines joined by CR LF with
// blank-led continuations, no line over 998 octets, a BCC that RemoveFields
// takes out whole, and added fields present after AddMissingFields; the
// addresses -t takes from a well-formed To, CC, BCC or From survive the
// comma-joined envelope list as they are.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/SendmailInput.h"
#include "fuzz/FuzzCheck.h"
#include "message/HeaderAddresses.h"
#include "message/PreparedMessage.h"
#include "message/RecipientList.h"

using namespace smtpqel;

namespace {

constexpr std::size_t kLongestLine = 998;

// Each line of a field joined by CR LF: the first a "name:" line, the others
// continuations; none too long and no bare CR or LF.
void CheckField(std::string_view field) {
  FUZZ_CHECK(!field.empty());
  const std::size_t colon = field.find(':');
  FUZZ_CHECK(colon != std::string_view::npos && colon > 0);
  FUZZ_CHECK(field[0] != ' ' && field[0] != '\t');
  for (std::size_t start = 0;;) {
    const std::size_t end = field.find("\r\n", start);
    const std::string_view line = field.substr(start, end == std::string_view::npos ? field.npos : end - start);
    FUZZ_CHECK(line.size() <= kLongestLine);
    FUZZ_CHECK(line.find('\r') == std::string_view::npos && line.find('\n') == std::string_view::npos);
    if (start > 0) FUZZ_CHECK(!line.empty() && (line[0] == ' ' || line[0] == '\t'));
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
}

void CheckBody(std::string_view body) {
  for (std::size_t start = 0; start <= body.size();) {
    std::size_t end = body.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = body.size();
    FUZZ_CHECK(end - start <= kLongestLine);
    start = end + 1;
  }
}

// Whether a field value is well formed enough to have one reading: its
// angle brackets, comments and quotes closed, no list separator inside a
// path. A header that leaves one open
// is the sender's guess; the component still refuses any resulting address
// that would change the RCPT command (IsEnvelopeAddress).
bool Balanced(std::string_view value) {
  int angles = 0, comments = 0;
  bool quoted = false;
  char before = ' ';
  for (const char c : value) {
    if (c == '\\') return false;
    // A quoted string is a word of its own: one glued to other text
    // (car"Smith, Bob"@x) is no local part of RFC 5322.
    if (c == '"' && !quoted && before != ' ' && before != '<' && before != ',' && before != ';') return false;
    before = c;
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (angles == 1 && (c == ',' || c == ';')) return false;  // a list inside one path
    angles += c == '<' ? 1 : c == '>' ? -1 : 0;
    comments += c == '(' ? 1 : c == ')' ? -1 : 0;
    if (angles < 0 || angles > 1 || comments < 0) return false;
  }
  return !quoted && angles == 0 && comments == 0;
}

// The -t envelope is the addresses joined by commas, as the component takes
// a recipient list: from a well-formed field, read back as the component
// reads it, the same addresses come out, none split, merged, trimmed or lost.
void CheckAddresses(const TPreparedMessage& message) {
  for (const std::string_view name : {"From", "To", "Cc", "Bcc"}) {
    for (const std::string& value : message.Values(name)) {
      std::string joined;
      const std::vector<std::string> addresses = HeaderAddresses(value);
      for (const std::string& address : addresses) {
        FUZZ_CHECK(!address.empty());
        if (!joined.empty()) joined += ',';
        joined += address;
      }
      if (Balanced(value)) FUZZ_CHECK(RecipientEntries(joined) == addresses);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const smtpqel_fuzz::TSettings settings(data, size, 1);
  std::string_view text = settings.Payload();
  if (settings[0] & 1) {
    const std::string_view kept = smtpqel::cli::UntilDotLine(text);
    FUZZ_CHECK(kept.size() <= text.size() && text.substr(0, kept.size()) == kept);
    text = kept;
  }
  TPreparedMessage message;
  try {
    message = ParsePreparedMessage(text);
  } catch (const EMessageFormatError&) {
    return 0;
  }
  FUZZ_CHECK(!message.fields.empty());
  for (const std::string& field : message.fields) CheckField(field);
  CheckBody(message.body);
  CheckAddresses(message);
  const std::size_t fields = message.fields.size();
  const std::size_t blind = message.Values("Bcc").size();
  message.RemoveFields("bcc");
  FUZZ_CHECK(!message.Has("Bcc") && message.Values("BCC").empty());
  FUZZ_CHECK(message.fields.size() == fields - blind);
  smtpqel::cli::AddMissingFields(message, {"robot@example.org", "Robot", "Sat, 2 Jan 2027 10:00:00 +0000",
                                           "<1@example.org>"});
  for (const std::string_view name : {"From", "Date", "Message-ID"}) FUZZ_CHECK(message.Has(name));
  for (const std::string& field : message.fields) CheckField(field);
  return 0;
}
