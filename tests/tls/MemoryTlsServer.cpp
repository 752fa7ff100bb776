/*
 * Runs the server side of a TLS session between two memory BIOs, so no call waits for a peer.
 * Receive, Send and Shutdown store their input and then run Advance, which takes the handshake,
 * the held writes, the close_notify and the reading as far as the bytes so far allow. Results wait
 * in the write BIO or in plaintext_ until a Take call empties them.
 */
#include "MemoryTlsServer.h"

#include <openssl/err.h>

#include <stdexcept>
#include <utility>

namespace smtpqel::tests {

MemoryTlsServer::MemoryTlsServer(const ServerSettings& settings) {
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_) throw std::runtime_error("no server context");
  if (settings.legacyCiphers) SSL_CTX_set_security_level(ctx_, 0);
  if (settings.minVersion) SSL_CTX_set_min_proto_version(ctx_, settings.minVersion);
  if (settings.maxVersion) SSL_CTX_set_max_proto_version(ctx_, settings.maxVersion);
  const std::string stem = settings.certFolder + "/" + settings.certName;
  if (SSL_CTX_use_certificate_chain_file(ctx_, (stem + ".pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, (stem + ".key").c_str(), SSL_FILETYPE_PEM) != 1) {
    // The destructor does not run for a constructor that throws, so the context is released here.
    SSL_CTX_free(ctx_);
    throw std::runtime_error("cannot load " + stem);
  }
  if (settings.requireClientCertificate) {
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  ssl_ = SSL_new(ctx_);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  // With -1 an empty buffer means "try again" instead of end of file; Advance relies on this to
  // see SSL_ERROR_WANT_READ between two deliveries.
  BIO_set_mem_eof_return(in, -1);
  // ssl_ owns both BIOs from here on, and SSL_free releases them.
  SSL_set_bio(ssl_, in, out);
  SSL_set_accept_state(ssl_);
}

MemoryTlsServer::~MemoryTlsServer() {
  SSL_free(ssl_);
  SSL_CTX_free(ctx_);
}

void MemoryTlsServer::Receive(std::string_view bytes) {
  BIO_write(SSL_get_rbio(ssl_), bytes.data(), static_cast<int>(bytes.size()));
  Advance();
}

void MemoryTlsServer::Send(std::string_view plaintext) {
  held_ += plaintext;
  Advance();
}

void MemoryTlsServer::Shutdown() {
  shutdownWanted_ = true;
  Advance();
}

void MemoryTlsServer::Advance() {
  if (failed_) return;
  if (!open_) {
    const int result = SSL_do_handshake(ssl_);
    if (result != 1) {
      // WANT_READ only says that the client's next bytes are still to come; any other error is
      // final, because Advance does nothing once failed_ is set.
      failed_ = SSL_get_error(ssl_, result) != SSL_ERROR_WANT_READ;
      // SSL_get_error also looks at the thread's error queue, so entries left behind could spoil
      // the result of a later call.
      ERR_clear_error();
      return;
    }
    open_ = true;
  }
  if (!held_.empty()) {
    // The memory buffer takes everything: a write never waits.
    SSL_write(ssl_, held_.data(), static_cast<int>(held_.size()));
    held_.clear();
  }
  if (shutdownWanted_) {
    SSL_shutdown(ssl_);
    shutdownWanted_ = false;
  }
  char buffer[16384];
  int got;
  while ((got = SSL_read(ssl_, buffer, sizeof buffer)) > 0) plaintext_.append(buffer, static_cast<std::size_t>(got));
  const int error = SSL_get_error(ssl_, got);
  // Once seen, the client's close_notify stays recorded, whatever later reads report.
  peerClosed_ = peerClosed_ || error == SSL_ERROR_ZERO_RETURN;
  failed_ = error != SSL_ERROR_WANT_READ && error != SSL_ERROR_ZERO_RETURN;
  ERR_clear_error();
}

std::string MemoryTlsServer::TakeOutgoing() {
  BIO* out = SSL_get_wbio(ssl_);
  std::string bytes(static_cast<std::size_t>(BIO_ctrl_pending(out)), '\0');
  if (!bytes.empty()) BIO_read(out, bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

std::string MemoryTlsServer::TakePlaintext() { return std::exchange(plaintext_, {}); }

std::string MemoryTlsServer::ServerName() const {
  const char* name = SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name);
  return name ? name : "";
}

}  // namespace smtpqel::tests
