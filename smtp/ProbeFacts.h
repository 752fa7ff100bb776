// What a server probe learnt, step by step: filled as the probe goes, so that
// a probe that fails still shows how far it came (which is what tells a port
// that wants TLS first from one that speaks plain SMTP first).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/SecureChannel.h"
#include "smtp/Security.h"

namespace smtpqel {

struct TProbeFacts {
  // The protection the probe tried: tsNone, tsStartTLS or tsImplicitTLS.
  TSecurity security = tsNone;
  std::uint16_t port = 0;
  bool connected = false;
  bool tlsStarted = false;                 // a handshake began (implicit, or after STARTTLS's 220)
  bool tlsOpen = false;                    // and completed
  std::vector<std::string> greeting;       // reply lines, codes included
  std::vector<std::string> extensions;     // EHLO reply lines after the first, without codes (before TLS)
  platform::TlsFacts tls;                  // with tlsOpen; its certificate's part also when the handshake refused it
  std::string certificateRefusal;          // why the certificate was refused ("the certificate has expired"), or ""
  std::vector<std::string> tlsExtensions;  // the EHLO lines after TLS
  std::vector<std::string> loginMethods;   // AUTH mechanisms of the last EHLO
  std::uint64_t sizeLimit = 0;             // SIZE of the last EHLO; 0: none given
  bool quitAnswered = false;
};

}  // namespace smtpqel
