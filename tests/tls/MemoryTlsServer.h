// A TLS server on OpenSSL between two memory buffers, for driving the client
// channel without a socket: the test moves the bytes between the two by hand,
// in whatever pieces it likes.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <string_view>

namespace smtpqel::tests {

struct ServerSettings {
  std::string certFolder;
  std::string certName = "localhost";  // serves certName.pem with certName.key
  int minVersion = 0;                  // TLS1_VERSION...; 0: OpenSSL's default
  int maxVersion = 0;
  bool legacyCiphers = false;          // security level 0, so TLS 1.0 and 1.1 can be offered
  bool requireClientCertificate = false;
};

class MemoryTlsServer {
 public:
  explicit MemoryTlsServer(const ServerSettings& settings);
  ~MemoryTlsServer();

  // Takes the client's bytes: advances the handshake, then reads plaintext.
  void Receive(std::string_view bytes);
  // Encrypts plaintext for the client; held until the handshake is done.
  void Send(std::string_view plaintext);
  // Queues a close_notify (after anything held for sending).
  void Shutdown();

  std::string TakeOutgoing();
  std::string TakePlaintext();

  bool Open() const { return open_; }
  bool Failed() const { return failed_; }
  bool PeerClosed() const { return peerClosed_; }
  // The name the client sent in SNI; empty when it sent none.
  std::string ServerName() const;

 private:
  void Advance();

  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  bool open_ = false;
  bool failed_ = false;
  bool peerClosed_ = false;
  bool shutdownWanted_ = false;
  std::string held_;
  std::string plaintext_;
};

}  // namespace smtpqel::tests
