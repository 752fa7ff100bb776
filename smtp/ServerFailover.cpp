// The list of servers: each is tried in turn until one takes the session.
// Only the stages before the envelope are tried again, so a message never
// goes to two servers: once MAIL FROM left, a failure is the message's.
#include <string>

#include "smtp/SessionLogLines.h"
#include "smtp/Smtp.h"

namespace smtpqel {

void TSMTP::OpenSession() {
  FirstServer();
  for (;;) {
    FServerLogStart = Log().Count();
    try {
      Prepare();
      FState = TSessionState::Open;
      Handshake();
      return;
    } catch (const std::exception& failure) {
      if (ServerCount() < 2) throw;
      RecordFailure(failure);
      TFailure tried = *FLastFailure;
      tried.earlierServers.clear();
      if (!TriesNextServer(tried)) throw;
      const std::string server = CurrentServer();
      if (!NextServer()) throw;
      QuitAfterFailure();
      CloseSocket();
      FState = TSessionState::Closed;
      AddLogLine(TLogKind::Note, std::string(kNotePrefix) + server + " failed (" + FailureText(tried) +
                                     "); trying " + CurrentServer());
      FEarlierServerFailures.push_back(std::move(tried));
      FLastFailure.reset();
    }
  }
}

}  // namespace smtpqel
