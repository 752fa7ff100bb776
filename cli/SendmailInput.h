// The message a sendmail caller hands over on standard input, and the fields
// a submission server would add to it (RFC 6409 8.1-8.3) when the caller left
// them out: mail and cron write neither Date nor Message-ID, mail no From.
// Pure: the date and the identifier are given.
#pragma once

#include <string>
#include <string_view>

#include "message/PreparedMessage.h"

namespace smtpqel::cli {

// input up to (not including) the first line that holds a single "." (the
// old end-of-message rule, which -i turns off); all of it when there is none.
// Lines end at LF here, a CR before it is part of the break.
std::string_view UntilDotLine(std::string_view input);
// The bytes of raw up to that line, read as they are asked for; once the line
// is met the rest of raw is read and dropped (a writer that goes on is not
// cut off), and the reader gives 0.
TByteReader UntilDotLineReader(TByteReader raw);

// What the added fields are made of.
struct MissingFieldValues {
  std::string senderAddress;
  std::string fullName;   // -F; may be empty
  std::string date;       // an RFC 5322 date
  std::string messageId;  // with its angle brackets
};

// Adds From, Date and Message-ID at the top of message when it has none of that name.
void AddMissingFields(TPreparedMessage& message, const MissingFieldValues& values);

}  // namespace smtpqel::cli
