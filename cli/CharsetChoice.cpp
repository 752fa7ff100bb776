/*
 * Picks the message's character set: a set the caller names wins outright, and Automatic tests all
 * texts together.
 */
#include "cli/CharsetChoice.h"

#include <algorithm>

#include "encoders/Utf8.h"
#include "message/EncodedWords.h"

namespace smtpqel::cli {

TCharSet ChooseCharSet(CharSetChoice requested, std::initializer_list<std::string_view> texts) {
  switch (requested) {
    case CharSetChoice::UsAscii: return csUSASCII;
    case CharSetChoice::Iso8859_1: return csISO8859;
    case CharSetChoice::Utf8: return csUTF8;
    case CharSetChoice::Automatic: break;
  }
  const auto every = [&texts](bool (*test)(std::string_view) noexcept) { return std::all_of(texts.begin(), texts.end(), test); };
  // ASCII goes first because it is also valid UTF-8; an empty list passes too.
  if (every(IsAscii)) return csUSASCII;
  if (every(IsValidUtf8)) return csUTF8;
  return csISO8859;
}

}  // namespace smtpqel::cli
