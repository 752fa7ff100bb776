// A form posted over HTTPS and the answer read whole: what OAuth 2.0 token and
// device-code endpoints take. Natively through libcurl, on Windows through
// WinHTTP with the system's proxy settings. Certificates are checked as for
// SMTP: the system's roots plus an optional CA file, off only when asked.
#pragma once

#include <string>

#include "platform/Exception.h"

namespace smtpqel {

struct THttpsTrust {
  std::string CAFile;                    // a PEM file of CA certificates trusted besides the system's
  bool IgnoreCertificateErrors = false;  // the explicit switch, as for SMTP
};

struct THttpsAnswer {
  long Status = 0;   // the HTTP status code
  std::string Body;  // the body as sent (the caller parses it)
};

// A request that got no HTTP answer: the name, the connection, TLS or the
// certificate, or the wait. The message says which, in words, with the host.
class EHttpsError : public Exception {
 public:
  using Exception::Exception;
};

// Posts body as application/x-www-form-urlencoded to url ("https://" only;
// anything else raises EHttpsError) and waits at most timeoutMs for the whole
// answer. An HTTP error status is an answer, not an exception.
THttpsAnswer PostForm(const std::string& url, const std::string& body, const THttpsTrust& trust,
                      unsigned timeoutMs);

}  // namespace smtpqel
