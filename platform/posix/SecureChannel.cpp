// The secure channel on OpenSSL 3: one SSL object between two memory BIOs.
// Bytes from the peer are written into the reading BIO, and whatever OpenSSL
// writes into the other one is what goes out, so the channel never owns a
// socket. The reading BIO reports "retry" when empty (not end of file): a
// record cut short just waits for the rest.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "platform/BufferedChannel.h"
#include "platform/CertificateNames.h"
#include "platform/Exception.h"
#include "platform/NetAddress.h"
#include "platform/SecureChannel.h"
#include "platform/posix/TlsWords.h"

namespace smtpqel::platform {

namespace {

using posix::CertificateFailureText;
using posix::LibraryFailureKind;
using posix::LibraryFailureText;

constexpr std::size_t kMaxRecordPlaintext = 16384;  // RFC 8446 5.1: 2^14 bytes a record
constexpr int kMaxBioWrite = 1 << 20;                // BIO_write takes an int length

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};

[[noreturn]] void FailSetup(const std::string& step) {
  const std::string reason = LibraryFailureText(ERR_peek_error());
  ERR_clear_error();
  throw Exception("TLS cannot be set up: " + step + " (" + reason + ")");
}

void LoadCaFile(SSL_CTX* ctx, const std::string& caFile) {
  // OpenSSL's own message for a missing file is about BIO internals; say it
  // in the words of a file.
  if (!std::ifstream(caFile)) {
    ERR_clear_error();
    throw Exception("the CA file " + caFile + " cannot be opened");
  }
  if (SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1) {
    ERR_clear_error();
    throw Exception("the CA file " + caFile + " holds no PEM certificate");
  }
}

// The client certificate of one session, with the chain and the key from the
// same PEM file; the key must be the certificate's.
void UseClientCertificate(SSL* ssl, const std::string& file) {
  if (!std::ifstream(file)) {
    ERR_clear_error();
    throw Exception("the client certificate file " + file + " cannot be opened");
  }
  if (SSL_use_certificate_chain_file(ssl, file.c_str()) != 1) {
    ERR_clear_error();
    throw Exception("the client certificate file " + file + " holds no PEM certificate");
  }
  if (SSL_use_PrivateKey_file(ssl, file.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_check_private_key(ssl) != 1) {
    ERR_clear_error();
    throw Exception("the client certificate file " + file + " holds no private key of its certificate");
  }
}

using SharedContext = std::shared_ptr<SSL_CTX>;

SharedContext NewContext(const std::string& caFile) {
  ERR_clear_error();
  SharedContext ctx(SSL_CTX_new(TLS_client_method()), SslCtxFree());
  if (!ctx) FailSetup("no client context");
  if (SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1) FailSetup("no TLS 1.2");
  // A broken system store must not stop a session whose CA file is given,
  // nor one that checks nothing: its failure is left to the chain check.
  // The store's hashed folder is read certificate by certificate as a chain
  // needs them; the whole bundle file costs tens of milliseconds to parse at
  // every program start, so it is read only where there is no such folder
  // or the environment names a bundle.
  struct stat folder {};
  const char* bundle = std::getenv(X509_get_default_cert_file_env());
  const char* folderName = std::getenv(X509_get_default_cert_dir_env());
  if (folderName == nullptr) folderName = X509_get_default_cert_dir();
  SSL_CTX_set_default_verify_dir(ctx.get());
  if (bundle != nullptr || ::stat(folderName, &folder) != 0 || !S_ISDIR(folder.st_mode))
    SSL_CTX_set_default_verify_file(ctx.get());
  ERR_clear_error();
  if (!caFile.empty()) LoadCaFile(ctx.get(), caFile);
  return ctx;
}

// A client context with the system store loaded costs tens of milliseconds
// of processor time (the whole CA bundle is parsed), far more than a
// handshake. One context per CA file serves every session of the process;
// a CA file that changed on disk (other size or time) gets a new one. OpenSSL
// contexts may be shared between threads once set up.
SharedContext ContextFor(const std::string& caFile) {
  struct Entry {
    std::string stamp;
    SharedContext ctx;
  };
  static std::mutex mutex;
  static std::map<std::string, Entry> contexts;
  std::string stamp;
  if (!caFile.empty()) {
    struct stat info {};
    if (::stat(caFile.c_str(), &info) == 0)
      stamp = std::to_string(info.st_size) + "/" + std::to_string(info.st_mtim.tv_sec) + "." +
              std::to_string(info.st_mtim.tv_nsec);
  }
  std::lock_guard lock(mutex);
  Entry& entry = contexts[caFile];
  if (!entry.ctx || entry.stamp != stamp) {
    entry.ctx = NewContext(caFile);
    entry.stamp = stamp;
  }
  return entry.ctx;
}

class OpenSslChannel final : public BufferedChannel {
 public:
  explicit OpenSslChannel(const TlsSettings& settings) : settings_(settings) {
    ctx_ = ContextFor(settings_.caFile);
    ERR_clear_error();
    ssl_.reset(SSL_new(ctx_.get()));
    if (!ssl_) FailSetup("no session");
    SSL_set_app_data(ssl_.get(), this);
    if (!settings_.clientCertificate.empty()) UseClientCertificate(ssl_.get(), settings_.clientCertificate);
    SSL_set_verify(ssl_.get(), settings_.verifyCertificate ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, &CheckChain);
    // RFC 6066 3: SNI carries names only, never an address. The name itself
    // is checked in CheckChain, by the rules both back ends share.
    const std::string& host = settings_.hostName;
    if (!host.empty() && !ParseNetAddress(host)) {
      if (SSL_set_tlsext_host_name(ssl_.get(), host.c_str()) != 1) FailSetup("bad server name");
    }

    BIO* incoming = BIO_new(BIO_s_mem());
    BIO* outgoing = BIO_new(BIO_s_mem());
    if (!incoming || !outgoing) {
      BIO_free(incoming);
      BIO_free(outgoing);
      FailSetup("no buffers");
    }
    BIO_set_mem_eof_return(incoming, -1);
    BIO_set_mem_eof_return(outgoing, -1);
    SSL_set_bio(ssl_.get(), incoming, outgoing);
    SSL_set_connect_state(ssl_.get());
  }

  void Start() override {
    if (state_ == TlsState::Handshaking) Advance();
  }

  void Receive(std::string_view bytes) override {
    if (state_ != TlsState::Handshaking && state_ != TlsState::Open) return;
    BIO* incoming = SSL_get_rbio(ssl_.get());
    while (!bytes.empty()) {
      const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), kMaxBioWrite));
      BIO_write(incoming, bytes.data(), length);
      bytes.remove_prefix(static_cast<std::size_t>(length));
    }
    Advance();
  }

  void Send(std::string_view plaintext) override {
    // Before the handshake ends or after the session ended there is no key
    // to encrypt with: State() already tells the caller.
    while (state_ == TlsState::Open && !plaintext.empty()) {
      const std::size_t length = std::min(plaintext.size(), kMaxRecordPlaintext);
      ERR_clear_error();
      const int written = SSL_write(ssl_.get(), plaintext.data(), static_cast<int>(length));
      if (written <= 0) {
        FailInLibrary();
        break;
      }
      plaintext.remove_prefix(static_cast<std::size_t>(written));
    }
    DrainOutgoing();
  }

  void Shutdown() override {
    if (state_ != TlsState::Open && state_ != TlsState::Closed) return;
    if (shutdownSent_) return;
    shutdownSent_ = true;
    ERR_clear_error();
    SSL_shutdown(ssl_.get());
    ERR_clear_error();
    DrainOutgoing();
  }

 private:
  // OpenSSL calls this for every certificate of the chain, the server's own
  // last (depth 0), and once more for every error it finds. It keeps the
  // server's certificate even when the chain is refused, when the session
  // does not keep it: the name-mismatch text and the facts need it. With a
  // pinned digest, a certificate with another digest is refused at once, and
  // for one with that digest the chain's errors (and only those) are
  // forgiven, the error cleared so that the result reads as verified. A chain
  // that held is refused here when the server's certificate is not for the
  // host (CertificateNames.h).
  static int CheckChain(int preverified, X509_STORE_CTX* store) {
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = static_cast<OpenSslChannel*>(SSL_get_app_data(ssl));
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (self && leaf && !self->leaf_ && X509_up_ref(leaf) == 1) self->leaf_.reset(leaf);
    if (!self || !self->settings_.verifyCertificate) return preverified;
    if (!self->settings_.pinnedSha256.empty()) {
      if (leaf == nullptr || posix::Sha256Of(leaf) != self->settings_.pinnedSha256) {
        self->pinMismatch_ = true;
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
      }
      if (!preverified && posix::IsChainError(X509_STORE_CTX_get_error(store))) {
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
      }
    }
    if (!preverified) return preverified;
    if (X509_STORE_CTX_get_error_depth(store) != 0 || leaf == nullptr) return preverified;
    if (CertificateIsFor(self->settings_.hostName, posix::CertificateNamesOf(leaf))) return preverified;
    X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
    return 0;
  }

  void Advance() {
    if (state_ == TlsState::Handshaking) {
      ERR_clear_error();
      const int result = SSL_do_handshake(ssl_.get());
      if (result == 1) {
        state_ = TlsState::Open;
        CollectFacts();
      } else if (SSL_get_error(ssl_.get(), result) != SSL_ERROR_WANT_READ) {
        FailHandshake();
      }
    }
    if (state_ == TlsState::Open) ReadRecords();
    DrainOutgoing();
  }

  // Every whole record waiting is decrypted now: the caller is told about new
  // bytes once, not once a record.
  void ReadRecords() {
    char buffer[kMaxRecordPlaintext];
    for (;;) {
      ERR_clear_error();
      const int got = SSL_read(ssl_.get(), buffer, sizeof buffer);
      if (got > 0) {
        plaintext_.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      const int error = SSL_get_error(ssl_.get(), got);
      if (error == SSL_ERROR_ZERO_RETURN) {
        state_ = TlsState::Closed;
      } else if (error != SSL_ERROR_WANT_READ) {
        FailInLibrary();
      }
      return;
    }
  }

  void FailHandshake() {
    // What the server sent stays in view although it was refused.
    if (leaf_) posix::DescribeCertificate(leaf_.get(), facts_);
    const long verifyResult = SSL_get_verify_result(ssl_.get());
    if (settings_.verifyCertificate && pinMismatch_) {
      Fail("the certificate's SHA-256 fingerprint is not the pinned one", TlsFailure::Certificate);
    } else if (settings_.verifyCertificate && verifyResult != X509_V_OK) {
      Fail(CertificateFailureText(verifyResult, leaf_.get(), settings_.hostName), TlsFailure::Certificate);
    } else {
      FailInLibrary();
    }
  }

  void FailInLibrary() {
    const unsigned long error = ERR_peek_error();
    Fail(LibraryFailureText(error), LibraryFailureKind(error));
  }

  void Fail(std::string text, TlsFailure kind) {
    // The error queue is per thread: leave nothing behind for the next call
    // of any other code.
    ERR_clear_error();
    state_ = TlsState::Failed;
    failure_ = std::move(text);
    failureKind_ = kind;
  }

  void CollectFacts() {
    facts_.protocol = SSL_get_version(ssl_.get());
    const char* cipher = SSL_get_cipher_name(ssl_.get());
    facts_.cipher = cipher ? cipher : "";
    if (X509* cert = SSL_get0_peer_certificate(ssl_.get())) posix::DescribeCertificate(cert, facts_);
    facts_.verified = settings_.verifyCertificate && SSL_get_verify_result(ssl_.get()) == X509_V_OK;
    facts_.pinned = facts_.verified && !settings_.pinnedSha256.empty();
  }

  void DrainOutgoing() {
    BIO* outgoing = SSL_get_wbio(ssl_.get());
    char* data = nullptr;
    const long pending = BIO_get_mem_data(outgoing, &data);
    if (pending <= 0) return;
    outgoing_.append(data, static_cast<std::size_t>(pending));
    (void)BIO_reset(outgoing);
  }

  TlsSettings settings_;
  SharedContext ctx_;
  std::unique_ptr<SSL, SslFree> ssl_;
  std::unique_ptr<X509, X509Free> leaf_;
  bool shutdownSent_ = false;
  bool pinMismatch_ = false;   // a pinned digest was set and the certificate has another
};

}  // namespace

std::unique_ptr<SecureChannel> SecureChannel::Create(const TlsSettings& settings) {
  return std::make_unique<OpenSslChannel>(settings);
}

std::string TlsLibraryName() {
  // "OpenSSL 3.0.19 27 Jan 2026": the name and the version, without the date.
  const std::string full = OpenSSL_version(OPENSSL_VERSION);
  const std::size_t nameEnd = full.find(' ');
  const std::size_t versionEnd = nameEnd == std::string::npos ? nameEnd : full.find(' ', nameEnd + 1);
  return full.substr(0, versionEnd);
}

}  // namespace smtpqel::platform
