// The program's modes, each in a file of its own; Main.cpp picks one. Each
// returns the exit status.
#pragma once

#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace smtpqel::cli {

// The default: one message built from the options (body, attachments,
// headers) and sent, or written to a file with --save.
int RunSend(const SendRequest& request);
// --send FILE...: prepared messages, each in a session of its own.
int RunPreparedSend(const SendRequest& request);
// --probe: what the server offers, printed; no mail, no secret.
int RunProbe(const SendRequest& request);
// --flush: the outbox's messages queued under request.account ("" for the
// top-level settings), oldest first over one connection, each removed after its 250.
int RunFlush(const SendRequest& request);
// --queue-list: what waits in the outbox, on standard output.
int RunQueueList(const SendRequest& request);
// --oauth2-login: the one-time sign-in (Microsoft's device code flow) that
// writes the refresh token file.
int RunOAuthLogin(const SendRequest& request);
// Started as "sendmail" or with --sendmail: args are the arguments after the
// program name (--sendmail taken out); the exit status is from sysexits.h.
int RunSendmail(const std::vector<std::string>& args);

}  // namespace smtpqel::cli
