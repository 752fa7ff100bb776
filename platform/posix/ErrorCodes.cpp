#include "platform/posix/ErrorCodes.h"

#include <netdb.h>

#include <cerrno>

#include "platform/Platform.h"

namespace smtpqel::platform::posix {
namespace {

thread_local int last_error = 0;

struct ErrnoName {
  int error;
  int winsock;
};

// Winsock numbers are 10000 plus the BSD errno; Linux numbers its errno values
// differently, so the pairs are spelled out.
constexpr ErrnoName kErrnoNames[] = {
    {EINTR, kWsaEintr},
    // Winsock reports a call on a handle that is no socket as "not a socket".
    {EBADF, kWsaEnotsock},
    {EACCES, kWsaEacces},
    {EFAULT, kWsaEfault},
    {EINVAL, kWsaEinval},
    {EMFILE, kWsaEmfile},
    {ENFILE, kWsaEmfile},
    {EAGAIN, kWsaEwouldblock},
    {EINPROGRESS, kWsaEinprogress},
    {EALREADY, kWsaEalready},
    {ENOTSOCK, kWsaEnotsock},
    {EDESTADDRREQ, kWsaEdestaddrreq},
    {EMSGSIZE, kWsaEmsgsize},
    {EPROTOTYPE, kWsaEprototype},
    {ENOPROTOOPT, kWsaEnoprotoopt},
    {EPROTONOSUPPORT, kWsaEprotonosupport},
    {ESOCKTNOSUPPORT, kWsaEsocktnosupport},
    {EOPNOTSUPP, kWsaEopnotsupp},
    {EPFNOSUPPORT, kWsaEpfnosupport},
    {EAFNOSUPPORT, kWsaEafnosupport},
    {EADDRINUSE, kWsaEaddrinuse},
    {EADDRNOTAVAIL, kWsaEaddrnotavail},
    {ENETDOWN, kWsaEnetdown},
    {ENETUNREACH, kWsaEnetunreach},
    {ENETRESET, kWsaEnetreset},
    {ECONNABORTED, kWsaEconnaborted},
    {ECONNRESET, kWsaEconnreset},
    // A send on a connection the peer has reset: Winsock calls it a reset.
    {EPIPE, kWsaEconnreset},
    {ENOBUFS, kWsaEnobufs},
    {ENOMEM, kWsaEnobufs},
    {EISCONN, kWsaEisconn},
    {ENOTCONN, kWsaEnotconn},
    {ESHUTDOWN, kWsaEshutdown},
    {ETIMEDOUT, kWsaEtimedout},
    {ECONNREFUSED, kWsaEconnrefused},
    {ELOOP, kWsaEloop},
    {ENAMETOOLONG, kWsaEnametoolong},
    {EHOSTDOWN, kWsaEhostdown},
    {EHOSTUNREACH, kWsaEhostunreach},
};

}  // namespace

int WinsockErrorFromErrno(int error) {
  if (error == EWOULDBLOCK) return kWsaEwouldblock;
  for (const ErrnoName& name : kErrnoNames) {
    if (name.error == error) return name.winsock;
  }
  return kWsaSyscallfailure;
}

int WinsockErrorFromLookup(int gaiResult, int savedErrno) {
  switch (gaiResult) {
    case 0:
      return 0;
    case EAI_NONAME:
      return kWsaHostNotFound;
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return kWsaNoData;  // the name exists but has no IPv4 address
    case EAI_AGAIN:
      return kWsaTryAgain;
    case EAI_MEMORY:
      return kWsaEnobufs;
    case EAI_SYSTEM:
      return savedErrno == 0 ? kWsaNoRecovery : WinsockErrorFromErrno(savedErrno);
    default:
      return kWsaNoRecovery;
  }
}

void SetLastError(int winsockError) { last_error = winsockError; }

int LastError() { return last_error; }

int FailWithErrno(int error) {
  last_error = WinsockErrorFromErrno(error);
  return kSocketError;
}

}  // namespace smtpqel::platform::posix
