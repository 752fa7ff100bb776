// Which character set a message goes out in. People type UTF-8 on Linux, and
// a file may hold Latin-1: the text itself decides unless --charset does.
#pragma once

#include <initializer_list>
#include <string_view>

#include "cli/CommandLine.h"
#include "smtp/Smtp.h"

namespace smtpqel::cli {

// The requested set, or for Automatic: csUSASCII when every text is ASCII,
// else csUTF8 when every text is valid UTF-8, else csISO8859.
TCharSet ChooseCharSet(CharSetChoice requested, std::initializer_list<std::string_view> texts);

}  // namespace smtpqel::cli
