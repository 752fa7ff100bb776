// A TLS client session driven by buffers (RFC 8446, RFC 5246; TLS 1.2 is the
// least version accepted). It never touches a socket: the caller hands it the
// bytes that arrived, sends the bytes it asks to send, and reads and writes
// plaintext through it. So the handshake and every record run through the same
// notification waits, time-out and cancel as a plain session.
//
// Two back ends implement this header: posix/ on OpenSSL 3 with two memory
// BIOs, win32/ on Schannel through SSPI (the Windows certificate store).
// Certificates are checked by default: the chain must end at a trusted root and
// the certificate must be for the host name or IP address, by the rules of
// CertificateNames.h on both back ends. Under Schannel the check is done by
// hand after the handshake, because automatic validation is weaker on some
// systems than the documented one.
//
// A channel is bound to one connection and one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/CertificateNames.h"

namespace smtpqel::platform {

struct TlsSettings {
  // The server's host name or address as the user gave it: sent as SNI when it
  // is a name, and what the certificate must be for.
  std::string hostName;
  // False turns every certificate check off (the handshake still has to succeed).
  bool verifyCertificate = true;
  // A PEM file of extra trusted roots, trusted beside the system's for this
  // session only; empty: the system store only.
  std::string caFile;
  // The SHA-256 of the server certificate's DER bytes (32 bytes), or empty.
  // When set, a certificate with another digest is refused, and one with this
  // digest is accepted although its chain ends at no trusted root (a
  // self-signed one); its dates and the name are still checked.
  std::string pinnedSha256;
  // The certificate this side shows when the server asks for one: a PEM file
  // with the certificate (and any chain) and its private key. Empty: none.
  // The Windows back end refuses one (the channel raises) until it takes them.
  std::string clientCertificate;
};

// What the handshake gave, for the session log and the server probe. The
// certificate's part is filled as soon as the server sent one, also when the
// handshake then failed on it (so a probe can show what was refused).
struct TlsFacts {
  std::string protocol;   // "TLSv1.3", "TLSv1.2"; empty until the handshake completes
  std::string cipher;     // "TLS_AES_256_GCM_SHA384"; may be empty where the system does not tell
  std::string subject;    // the server certificate's subject, one line ("CN=mail.example.com")
  std::string issuer;     // its issuer, one line
  std::string notBefore;  // validity, "2026-01-31 12:00:00 UTC"
  std::string notAfter;
  bool verified = false;  // the chain (or the pinned digest) and the name were checked and held
  bool haveCertificate = false;       // the server sent one: the fields about it are its own
  std::int64_t notBeforeSeconds = 0;  // the validity dates as seconds since 1970-01-01 UTC
  std::int64_t notAfterSeconds = 0;
  CertificateNameList names{};  // its subjectAltName entries (and common name)
  std::string sha256{};         // SHA-256 of its DER bytes, 32 bytes
  bool pinned = false;        // its digest is TlsSettings::pinnedSha256, which was set
};

// Why a channel failed, for callers that treat causes differently (a refused
// certificate will not change by trying again, a lost connection may).
enum class TlsFailure : std::uint8_t {
  None,
  Certificate,  // the certificate check did not hold (chain, dates, name, pinned digest)
  Version,      // no TLS version in common
  NotTls,       // the peer's bytes are not TLS (a plain-text greeting, say)
  Other,
};

enum class TlsState {
  Handshaking,  // more bytes must be exchanged before plaintext flows
  Open,         // plaintext flows both ways
  Closed,       // the peer ended the session (close_notify); nothing more arrives
  Failed,       // the handshake or a record failed; FailureText() says why
};

class SecureChannel {
 public:
  // Sets up a client session; nothing is produced yet. Raises Exception when
  // the TLS library cannot be set up or the CA file cannot be read.
  static std::unique_ptr<SecureChannel> Create(const TlsSettings& settings);
  virtual ~SecureChannel() = default;

  // Starts the handshake: the ClientHello waits in the outgoing bytes.
  virtual void Start() = 0;
  // Takes bytes received from the peer: advances the handshake, or decrypts
  // every whole record into the plaintext buffer. Bytes of a record not yet
  // whole are kept until the rest arrives. May queue outgoing bytes (the
  // handshake's next flight, answers to post-handshake messages). Records that
  // follow the end of the handshake in the same bytes are decrypted too.
  virtual void Receive(std::string_view bytes) = 0;
  // Encrypts plaintext into records of at most 16 KiB, appended to the
  // outgoing bytes. Only while Open.
  virtual void Send(std::string_view plaintext) = 0;
  // Queues a close_notify.
  virtual void Shutdown() = 0;

  // Moves the bytes waiting to go to the peer onto the end of out.
  virtual void TakeOutgoing(std::string& out) = 0;
  // Moves the decrypted bytes waiting to be read onto the end of out.
  virtual void TakePlaintext(std::string& out) = 0;
  virtual bool HasOutgoing() const = 0;

  virtual TlsState State() const = 0;
  // Why the session failed, in words a user can act on, without the "TLS
  // handshake failed: " prefix: "the certificate is not trusted", "the
  // certificate is for other.example, not mail.example.com", "the certificate
  // has expired", "the server offers no TLS version we accept (TLS 1.2 or
  // later)", or the library's own description. Empty while not Failed.
  virtual std::string FailureText() const = 0;
  // The cause of the failure; None while not Failed.
  virtual TlsFailure FailureKind() const = 0;
  // Valid once Open; the certificate's part also once it was received.
  virtual TlsFacts Facts() const = 0;
};

// The TLS library and its version, for --version: "OpenSSL 3.0.19", "Schannel".
std::string TlsLibraryName();

}  // namespace smtpqel::platform
