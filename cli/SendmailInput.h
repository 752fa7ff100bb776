// The message a sendmail caller hands over on standard input, and the fields
// a submission server would add to it (RFC 6409 8.1-8.3) when the caller left
// them out: mail and cron write neither Date nor Message-ID, mail no From.
// Pure: the date and the identifier are given.
#pragma once

#include <cstdint>
#include <memory>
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

// The input as a message: a header block and its body, or, when the first
// line is not a header field ("disk almost full" from a script), no field and
// all of the input as the body. Only the first line is read ahead; the body is
// read while it is sent, as ReadPreparedMessage leaves it.
struct SendmailMessage {
  TPreparedMessage message;
  bool headerless = false;
};
SendmailMessage ReadSendmailMessage(TByteReader input);
// The same for input held whole (the body too: the outbox may have to keep it).
SendmailMessage ParseSendmailMessage(std::string_view input);
// The message as it goes out: its fields, a blank line, its body (held whole).
std::string MessageText(const TPreparedMessage& message);

// raw, adding the octets it gives to count.
TByteReader CountingReader(TByteReader raw, std::shared_ptr<std::uint64_t> count);
// All that reader gives, up to its end.
std::string WholeInput(TByteReader& reader);

// What the added fields are made of.
struct MissingFieldValues {
  std::string senderAddress;
  std::string fullName;   // -F; may be empty
  std::string date;       // an RFC 5322 date
  std::string messageId;  // with its angle brackets
  std::string recipients; // for a To field, comma-joined entries; empty: no To is added
};

// Adds From, Date, Message-ID and (when recipients are given) To at the top of
// message when it has none of that name.
void AddMissingFields(TPreparedMessage& message, const MissingFieldValues& values);

}  // namespace smtpqel::cli
