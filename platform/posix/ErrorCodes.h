// Winsock numbers for the failures of the POSIX calls under the socket
// interface, and the per-thread "last error" that WSAGetLastError reports.
#pragma once

namespace smtpqel::platform::posix {

// The Winsock number for an errno value (10000 plus the BSD number for the
// socket errors); kWsaSyscallfailure for a value Winsock has no name for.
int WinsockErrorFromErrno(int error);
// The Winsock number for a getaddrinfo result (EAI_*); savedErrno is errno
// right after the call, used for EAI_SYSTEM.
int WinsockErrorFromLookup(int gaiResult, int savedErrno);

// The error of the socket call that just failed on this thread.
void SetLastError(int winsockError);
int LastError();
// Records errno as the last error and returns kSocketError, the failure
// result of every socket call.
int FailWithErrno(int error);

}  // namespace smtpqel::platform::posix
