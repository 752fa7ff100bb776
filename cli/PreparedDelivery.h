// One prepared message through one session: the envelope from the command
// line and, with -t, from the message's own From, To, CC and BCC (the BCC
// field then leaves the message), the message bytes as they stand. Shared by
// --send and the sendmail mode, which differ in how they read the message
// and report the outcome.
#pragma once

#include <string>

#include "cli/CommandLine.h"
#include "cli/FailureReport.h"
#include "cli/Secrets.h"
#include "message/PreparedMessage.h"
#include "smtp/Smtp.h"

namespace smtpqel::cli {

// The envelope of a prepared message.
struct PreparedEnvelope {
  std::string from;        // one entry, as the component takes it
  std::string recipients;  // comma-joined entries, as the component takes them
};

// The envelope of message by the request's options, taking the BCC field out
// with -t. Throws EMessageFormatError when it has no sender or no recipient.
PreparedEnvelope TakeEnvelope(const SendRequest& request, TPreparedMessage& message);

// Sets smtp up to carry several messages over one connection: RSET between
// them, the envelope pipelined where the server offers it; Disconnect ends it.
void KeepConnectionForMessages(TSMTP& smtp);

// Sends message through smtp, which ApplyConnectionSettings and ApplyLogin
// set up (a component kept connected sends the next message over the same
// connection); the outcome's status is Success (line empty) or the failure.
// A body read while it is sent raises what it raises there: EMessageFormatError
// for a line too long, LocalFileProblem for a read error or a zero byte; the
// session then ended without delivering it.
Failure DeliverPrepared(TSMTP& smtp, const SendRequest& request, const PreparedEnvelope& envelope,
                        TPreparedMessage message);

}  // namespace smtpqel::cli
