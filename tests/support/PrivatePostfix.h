// A real Postfix for interop tests (native build only), run by
// tests/support/private-postfix in a folder of its own: STARTTLS on one
// loopback port, TLS from the first byte on another, the localhost
// certificate of TestCertificateFolder() on both, and every accepted message discarded with a line in
// its maillog. Stopped when the object goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace smtpqel::testing_support {

class PrivatePostfix {
 public:
  // Starts it (about 2 s); Ready() tells whether it runs, Problem() why not.
  PrivatePostfix();
  ~PrivatePostfix();
  PrivatePostfix(const PrivatePostfix&) = delete;
  PrivatePostfix& operator=(const PrivatePostfix&) = delete;

  bool Ready() const noexcept { return starttlsPort_ != 0 && tlsPort_ != 0; }
  // True when Postfix cannot run here at all: its package could not be
  // fetched, or the test is not root (Postfix's master insists on it).
  bool Unavailable() const noexcept { return unavailable_; }
  // What went wrong at start, in the script's words.
  const std::string& Problem() const noexcept { return problem_; }
  // "localhost:PORT" of the STARTTLS and the implicit-TLS listener.
  std::string StartTlsServer() const;
  std::string TlsServer() const;
  // One message Postfix accepted and discarded, as its maillog tells it.
  struct Delivery {
    std::string queueId;
    long size = -1;                     // the queue file's message size (qmgr's size=)
    std::vector<std::string> session;   // smtpd's lines from connect to disconnect
    std::vector<std::string> queueLines;  // every maillog line about the queue ID (cleanup, qmgr, bounce...)
  };
  // The messages to recipient that were accepted, discarded and whose smtpd
  // session ended, once there are at least count of them or ms milliseconds
  // passed.
  std::vector<Delivery> WaitForDeliveries(const std::string& recipient, std::size_t count, int ms) const;

 private:
  std::string folder_;
  std::uint16_t starttlsPort_ = 0;
  std::uint16_t tlsPort_ = 0;
  bool unavailable_ = false;
  std::string problem_;
};

}  // namespace smtpqel::testing_support
