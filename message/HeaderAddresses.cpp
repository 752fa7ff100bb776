#include "message/HeaderAddresses.h"

#include <cstddef>

#include "message/RecipientList.h"

namespace smtpqel {

namespace {

// Skips a quoted string or a (nested) comment that starts at position; an
// unclosed one runs to the end, as lenient readers take it.
std::size_t SkipDelimited(std::string_view value, std::size_t position) {
  const char open = value[position];
  int depth = 0;
  for (std::size_t i = position; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\') {
      ++i;
    } else if (open == '"' && c == '"' && i > position) {
      return i + 1;
    } else if (open == '(' && c == '(') {
      ++depth;
    } else if (open == '(' && c == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return value.size();
}

// Where the next character after position that is not a blank or tab is.
std::size_t SkipBlanks(std::string_view value, std::size_t position) {
  while (position < value.size() && (value[position] == ' ' || value[position] == '\t')) ++position;
  return position;
}

// Whether text has a blank outside its quoted strings: a display name that
// came without an address.
bool HasBareBlank(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      i = SkipDelimited(text, i) - 1;
    } else if (text[i] == ' ') {
      return true;
    }
  }
  return false;
}

void AddAddress(std::string& text, std::vector<std::string>& addresses) {
  const std::string_view trimmed = TrimBlanks(text);
  if (!trimmed.empty()) addresses.emplace_back(trimmed);
  text.clear();
}

}  // namespace

std::vector<std::string> HeaderAddresses(std::string_view value) {
  std::vector<std::string> addresses;
  // Outside angle brackets the text of one entry (the address when there are
  // no brackets); inside them the address itself, which then wins.
  std::string plain, angled;
  bool inAngle = false, hasAngle = false;
  auto finishEntry = [&] {
    AddAddress(hasAngle ? angled : plain, addresses);
    plain.clear();
    angled.clear();
    hasAngle = false;
  };
  for (std::size_t i = 0; i < value.size();) {
    const char c = value[i];
    if (c == '(') {
      i = SkipDelimited(value, i);
      continue;
    }
    if (c == '"') {
      // A quoted string is a local part ("john smith"@x, RFC 5322 3.4.1)
      // inside brackets or when "@" follows it, and is kept as it was
      // written, quotes and all; otherwise it is (part of) a display name.
      const std::size_t end = SkipDelimited(value, i);
      const std::string_view quoted = value.substr(i, end - i);
      const std::size_t after = SkipBlanks(value, end);
      if (inAngle) {
        angled += quoted;
        i = end;
      } else if (after < value.size() && value[after] == '@') {
        plain += quoted;
        i = after;
      } else {
        i = end;
      }
      continue;
    }
    if (inAngle) {
      if (c == '>') {
        inAngle = false;
      } else {
        angled += c;
      }
    } else if (c == '<') {
      inAngle = hasAngle = true;
      angled.clear();
    } else if (c == ',' || c == ';') {
      finishEntry();
    } else if (c == ':') {
      // A group's name ends here; its members follow.
      plain.clear();
    } else if (c != '\t' && c != ' ') {
      plain += c;
    } else if (!plain.empty() && !hasAngle) {
      // Words before an address in brackets form a display name; without
      // brackets a blank ends nothing, but "Ann Smith" alone is no address.
      plain += ' ';
    }
    ++i;
  }
  finishEntry();
  // Text with a blank inside was a display name without an address. A bare
  // local name ("root", as cron writes it) stays: the server decides.
  std::erase_if(addresses, [](const std::string& a) { return HasBareBlank(a); });
  return addresses;
}

}  // namespace smtpqel
