// platform/SecureChannel.h on Schannel through SSPI. The buffer rules are
// Schannel's: a call that reports SEC_E_INCOMPLETE_MESSAGE has used nothing,
// so all input is kept until more arrives; any other call has used all input
// except what it reports as SECBUFFER_EXTRA, which starts the next message.
// That includes the handshake's last call: with implicit TLS the server's
// greeting often arrives with its Finished, and comes back as EXTRA of a
// SEC_E_OK, to be decrypted at once (no more bytes may ever come to trigger
// it). Decryption works in place, so what a call returns is copied out
// before the input buffer is touched.
#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/Exception.h"
#include "platform/BufferedChannel.h"
#include "platform/SecureChannel.h"
#include "platform/win32/ClientCertificate.h"
#include "platform/win32/SchannelCredentials.h"
#include "platform/win32/SecurityStatusNames.h"
#include "platform/win32/ServerCertificate.h"
#include "platform/win32/Utf8Text.h"

namespace smtpqel::platform {

namespace {

constexpr ULONG kContextRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                  ISC_REQ_STREAM | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_EXTENDED_ERROR;
constexpr std::size_t kLargestRecordPlaintext = 16384;  // RFC 8446 5.1, RFC 5246 6.2.1
constexpr unsigned char kAlertRecordType = 21;           // RFC 5246 6.2.1: the type byte is sent in the clear

constexpr unsigned char kFirstRecordType = 20;           // change_cipher_spec
constexpr unsigned char kLastRecordType = 23;            // application_data
constexpr unsigned char kRecordVersionMajor = 3;         // every TLS version's record header
constexpr std::size_t kShownAnswerLength = 60;

const ExtraRoots kNoExtraRoots;

const char kNoCommonVersion[] = "the server offers no TLS version we accept (TLS 1.2 or later)";

// Frees a buffer that SSPI allocated (ISC_REQ_ALLOCATE_MEMORY).
struct ContextBufferFree {
  void operator()(void* buffer) const {
    if (buffer != nullptr) FreeContextBuffer(buffer);
  }
};
using ContextBufferHolder = std::unique_ptr<void, ContextBufferFree>;

bool Failing(SECURITY_STATUS status) { return status < 0; }

// Schannel reports a server that offers only older versions as either.
bool IsVersionRefusal(SECURITY_STATUS status) {
  return status == SEC_E_UNSUPPORTED_FUNCTION || status == SEC_E_ALGORITHM_MISMATCH;
}

std::string HandshakeFailure(SECURITY_STATUS status) {
  if (IsVersionRefusal(status)) return kNoCommonVersion;
  return "the handshake failed (" + DescribeSecurityStatus(status) + ")";
}

// Whether bytes can be the start of a TLS record. Wine's Schannel takes a
// plaintext answer ("220 ...") for a record header announcing thousands of
// bytes and waits for them, so a server that does not speak TLS is caught here.
bool StartsLikeRecord(std::string_view bytes) {
  if (bytes.empty()) return true;
  const auto type = static_cast<unsigned char>(bytes[0]);
  if (type < kFirstRecordType || type > kLastRecordType) return false;
  return bytes.size() < 2 || static_cast<unsigned char>(bytes[1]) == kRecordVersionMajor;
}

// The first line of a non-TLS answer, which usually says what the server is.
std::string NotTlsFailure(std::string_view bytes) {
  std::string shown;
  for (char c : bytes.substr(0, kShownAnswerLength)) {
    if (c == '\r' || c == '\n') break;
    shown += (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  return "the server did not answer in TLS (it sent \"" + shown + "\")";
}

const char* ProtocolName(DWORD protocol) {
  if (protocol & SP_PROT_TLS1_3_CLIENT) return "TLSv1.3";
  if (protocol & SP_PROT_TLS1_2_CLIENT) return "TLSv1.2";
  return nullptr;
}

class SchannelChannel final : public BufferedChannel {
 public:
  explicit SchannelChannel(const TlsSettings& settings)
      : settings_(settings),
        targetName_(Utf8ToWide(settings.hostName)),
        clientCertificate_(settings.clientCertificate.empty()
                               ? nullptr
                               : std::make_unique<ClientCertificate>(settings.clientCertificate)),
        credentials_(clientCertificate_ ? clientCertificate_->Context() : nullptr) {
    if (!settings_.caFile.empty()) extraRoots_ = std::make_unique<ExtraRoots>(settings_.caFile);
  }
  ~SchannelChannel() override {
    if (haveContext_) DeleteSecurityContext(&context_);
  }
  SchannelChannel(const SchannelChannel&) = delete;
  SchannelChannel& operator=(const SchannelChannel&) = delete;

  void Start() override {
    if (started_) return;
    started_ = true;
    const SECURITY_STATUS status = Initialize(nullptr);
    if (status != SEC_I_CONTINUE_NEEDED) FailHandshake(status);
  }

  void Receive(std::string_view bytes) override {
    if (state_ == TlsState::Closed || state_ == TlsState::Failed) return;
    incoming_.append(bytes);
    if (!started_) return;
    if (state_ == TlsState::Handshaking) Handshake(false);
    Decrypt();
  }

  void Send(std::string_view plaintext) override {
    if (state_ != TlsState::Open || shutDown_) throw Exception("the TLS session is not open for sending");
    const std::size_t largest = std::min<std::size_t>(sizes_.cbMaximumMessage, kLargestRecordPlaintext);
    std::string record(sizes_.cbHeader + largest + sizes_.cbTrailer, '\0');
    for (std::size_t done = 0; done < plaintext.size();) {
      const std::size_t piece = std::min(largest, plaintext.size() - done);
      char* header = record.data();
      char* data = header + sizes_.cbHeader;
      std::memcpy(data, plaintext.data() + done, piece);
      SecBuffer buffers[4] = {{sizes_.cbHeader, SECBUFFER_STREAM_HEADER, header},
                              {static_cast<ULONG>(piece), SECBUFFER_DATA, data},
                              {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, data + piece},
                              {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
      const SECURITY_STATUS status = EncryptMessage(&context_, 0, &description, 0);
      if (status != SEC_E_OK) {
        Fail("a record could not be encrypted (" + DescribeSecurityStatus(status) + ")", TlsFailure::Other);
        return;
      }
      for (int i = 0; i < 3; ++i) outgoing_.append(static_cast<const char*>(buffers[i].pvBuffer), buffers[i].cbBuffer);
      done += piece;
    }
  }

  void Shutdown() override {
    if (shutDown_) return;
    shutDown_ = true;
    // A close_notify exists only for a session that was set up.
    if (state_ != TlsState::Open && state_ != TlsState::Closed) return;
    DWORD token = SCHANNEL_SHUTDOWN;
    SecBuffer buffer{sizeof token, SECBUFFER_TOKEN, &token};
    SecBufferDesc description{SECBUFFER_VERSION, 1, &buffer};
    if (ApplyControlToken(&context_, &description) != SEC_E_OK) return;
    Initialize(nullptr);
  }

 private:
  // One InitializeSecurityContextW call; whatever token it produces (the next
  // flight, a close_notify, an alert about a failure) goes out.
  SECURITY_STATUS Initialize(SecBufferDesc* input) {
    SecBuffer token{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc output{SECBUFFER_VERSION, 1, &token};
    ULONG granted = 0;
    TimeStamp expiry{};
    wchar_t* target = targetName_.empty() ? nullptr : targetName_.data();
    const SECURITY_STATUS status =
        InitializeSecurityContextW(credentials_.Handle(), haveContext_ ? &context_ : nullptr, target, request_, 0, 0,
                                   input, 0, haveContext_ ? nullptr : &context_, &output, &granted, &expiry);
    ContextBufferHolder produced(token.pvBuffer);
    if (!haveContext_ && !Failing(status)) haveContext_ = true;
    if (token.cbBuffer > 0 && token.pvBuffer != nullptr)
      outgoing_.append(static_cast<const char*>(token.pvBuffer), token.cbBuffer);
    return status;
  }

  // Feeds incoming_ to the handshake until it needs more bytes or ends.
  // atLeastOnce: a post-handshake message may come with no bytes left over,
  // and Schannel still wants its call.
  void Handshake(bool atLeastOnce) {
    while (state_ == TlsState::Handshaking && (atLeastOnce || !incoming_.empty())) {
      atLeastOnce = false;
      if (!StartsLikeRecord(incoming_)) return Fail(NotTlsFailure(incoming_), TlsFailure::NotTls);
      SecBuffer input[2] = {{static_cast<ULONG>(incoming_.size()), SECBUFFER_TOKEN, incoming_.data()},
                            {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc description{SECBUFFER_VERSION, 2, input};
      const SECURITY_STATUS status = Initialize(&description);
      if (status == SEC_E_INCOMPLETE_MESSAGE) return;
      if (status == SEC_I_INCOMPLETE_CREDENTIALS && !(request_ & ISC_REQ_USE_SUPPLIED_CREDS)) {
        // The server asked for a client certificate and the credentials hold
        // none; the documented answer is to go on with what they hold.
        request_ |= ISC_REQ_USE_SUPPLIED_CREDS;
        continue;
      }
      if (status != SEC_I_CONTINUE_NEEDED && status != SEC_E_OK) {
        FailHandshake(status);
        return;
      }
      KeepExtra(input[1]);
      if (status == SEC_E_OK) FinishHandshake();
    }
  }

  void KeepExtra(const SecBuffer& extra) {
    if (extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer > 0 && extra.cbBuffer <= incoming_.size())
      incoming_.erase(0, incoming_.size() - extra.cbBuffer);
    else
      incoming_.clear();
  }

  void FinishHandshake() {
    if (renegotiating_) {
      renegotiating_ = false;
      state_ = TlsState::Open;
      return;
    }
    SECURITY_STATUS status = QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_);
    if (status != SEC_E_OK) return FailHandshake(status);
    SecPkgContext_ConnectionInfo connection{};
    status = QueryContextAttributesW(&context_, SECPKG_ATTR_CONNECTION_INFO, &connection);
    if (status != SEC_E_OK) return FailHandshake(status);
    // Wine ignores the protocols the credentials turn off, so this is where
    // an older version is refused there.
    const char* protocol = ProtocolName(connection.dwProtocol);
    if (protocol == nullptr) return Fail(kNoCommonVersion, TlsFailure::Version);
    facts_.protocol = protocol;
    // Wine reports suite 0 and no name; then there is none to show.
    SecPkgContext_CipherInfo cipher{};
    cipher.dwVersion = SECPKGCONTEXT_CIPHERINFO_V1;
    if (QueryContextAttributesW(&context_, SECPKG_ATTR_CIPHER_INFO, &cipher) == SEC_E_OK && cipher.dwCipherSuite != 0)
      facts_.cipher = WideToUtf8(cipher.szCipherSuite);

    PCCERT_CONTEXT received = nullptr;
    status = QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &received);
    CertificateHolder certificate(status == SEC_E_OK ? received : nullptr);
    if (certificate) DescribeCertificate(certificate.get(), facts_);
    if (settings_.verifyCertificate) {
      if (!certificate) return Fail("the server sent no certificate", TlsFailure::Certificate);
      std::string refusal = CertificateRefusal(certificate.get(), settings_.hostName,
                                               extraRoots_ ? *extraRoots_ : kNoExtraRoots, settings_.pinnedSha256);
      if (!refusal.empty()) return Fail(std::move(refusal), TlsFailure::Certificate);
      facts_.verified = true;
      facts_.pinned = !settings_.pinnedSha256.empty();
    }
    state_ = TlsState::Open;
  }

  // Decrypts every whole record in incoming_ while the session is open.
  void Decrypt() {
    while (state_ == TlsState::Open && !incoming_.empty()) {
      const bool alertRecord = static_cast<unsigned char>(incoming_[0]) == kAlertRecordType;
      SecBuffer buffers[4] = {{static_cast<ULONG>(incoming_.size()), SECBUFFER_DATA, incoming_.data()},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
      const SECURITY_STATUS status = DecryptMessage(&context_, &description, 0, nullptr);
      if (status == SEC_E_INCOMPLETE_MESSAGE) return;
      std::size_t decrypted = 0;
      std::string extra;
      for (const SecBuffer& buffer : buffers) {
        if (buffer.BufferType == SECBUFFER_DATA && buffer.pvBuffer != nullptr) {
          plaintext_.append(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
          decrypted += buffer.cbBuffer;
        } else if (buffer.BufferType == SECBUFFER_EXTRA && buffer.pvBuffer != nullptr) {
          extra.assign(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
        }
      }
      incoming_ = std::move(extra);
      if (status == SEC_E_OK) {
        // Windows reports the peer's close_notify as SEC_I_CONTEXT_EXPIRED;
        // Wine as an alert record that decrypts to nothing.
        if (alertRecord && decrypted == 0) Close();
      } else if (status == SEC_I_CONTEXT_EXPIRED) {
        Close();
      } else if (status == SEC_I_RENEGOTIATE) {
        // A post-handshake message (a TLS 1.3 session ticket or key update on
        // Windows 11 and Server 2022): the documented answer is to hand what
        // follows it to InitializeSecurityContext. Wine speaks only TLS 1.2
        // and never takes this path, so no test here reaches it.
        state_ = TlsState::Handshaking;
        renegotiating_ = true;
        Handshake(true);
      } else if (shutDown_) {
        // After our own close_notify the context may refuse the peer's.
        Close();
      } else {
        Fail("a record from the server could not be read (" + DescribeSecurityStatus(status) + ")", TlsFailure::Other);
      }
    }
  }

  void Close() {
    state_ = TlsState::Closed;
    incoming_.clear();
  }

  void FailHandshake(SECURITY_STATUS status) {
    Fail(HandshakeFailure(status), IsVersionRefusal(status) ? TlsFailure::Version : TlsFailure::Other);
  }

  void Fail(std::string text, TlsFailure kind) {
    state_ = TlsState::Failed;
    failure_ = std::move(text);
    failureKind_ = kind;
    incoming_.clear();
  }

  TlsSettings settings_;
  std::wstring targetName_;
  std::unique_ptr<ClientCertificate> clientCertificate_;  // outlives credentials_
  SchannelCredentials credentials_;
  std::unique_ptr<ExtraRoots> extraRoots_;  // the CA file's roots, when one is given
  CtxtHandle context_{};
  bool haveContext_ = false;
  ULONG request_ = kContextRequest;
  SecPkgContext_StreamSizes sizes_{};
  bool started_ = false;
  bool renegotiating_ = false;
  bool shutDown_ = false;
  std::string incoming_;
};

}  // namespace

std::unique_ptr<SecureChannel> SecureChannel::Create(const TlsSettings& settings) {
  return std::make_unique<SchannelChannel>(settings);
}

std::string TlsLibraryName() { return "Schannel"; }

}  // namespace smtpqel::platform
