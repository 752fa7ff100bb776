/*
 * Turns OpenSSL error codes and certificates into short texts and plain values. A verification
 * result goes through CertificateFailureText, which settles chain errors first and reads the
 * leaf's names only for a mismatch. A library error goes through LibraryFailureText and
 * LibraryFailureKind, which share the same reason tests so that sentence and category agree.
 * DescribeCertificate gathers what the name, date and digest helpers return; a text or date that
 * cannot be read becomes an empty string or zero. No state is kept between calls.
 */
#include "platform/posix/TlsWords.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <ctime>
#include <memory>

namespace smtpqel::platform::posix {

namespace {

// A certificate is the server's to write: its names reach the log only as
// printable characters.
std::string Printable(const unsigned char* data, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) {
    const unsigned char c = data[i];
    text += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  }
  return text;
}

std::string CommonName(X509* cert) {
  const X509_NAME* subject = X509_get_subject_name(cert);
  // -1 starts the search before the first entry, so the first common name wins when there are
  // several.
  const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0) return {};
  unsigned char* utf8 = nullptr;
  // OpenSSL allocates the UTF-8 buffer and this function owns it; it is released once Printable
  // has copied it. A negative length means there is nothing to free.
  const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
  if (length < 0) return {};
  std::string name = Printable(utf8, length);
  OPENSSL_free(utf8);
  return name;
}

// The first reason is the server's alert, the others are this side's own finding. Reason numbers
// have meaning only within ERR_LIB_SSL, so callers check the library too.
bool IsVersionRefusal(int reason) {
  return reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION || reason == SSL_R_UNSUPPORTED_PROTOCOL ||
         reason == SSL_R_VERSION_TOO_LOW || reason == SSL_R_WRONG_SSL_VERSION;
}

// What OpenSSL says when the first bytes back do not frame a TLS record: a
// plain-text greeting, an HTTP server, or random bytes.
bool IsNotTls(int reason) {
  return reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_HTTP_REQUEST ||
         reason == SSL_R_HTTPS_PROXY_REQUEST || reason == SSL_R_PACKET_LENGTH_TOO_LONG;
}

}  // namespace

CertificateNameList CertificateNamesOf(X509* cert) {
  CertificateNameList names;
  using Names = std::unique_ptr<GENERAL_NAMES, decltype(&GENERAL_NAMES_free)>;
  // The decoded list belongs to the caller, hence the holder. It is null when the extension is
  // absent or does not decode, which the loop condition tests.
  Names alternatives(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)),
      &GENERAL_NAMES_free);
  for (int i = 0; alternatives && i < sk_GENERAL_NAME_num(alternatives.get()); ++i) {
    const GENERAL_NAME* entry = sk_GENERAL_NAME_value(alternatives.get(), i);
    if (entry->type == GEN_DNS) {
      const unsigned char* data = ASN1_STRING_get0_data(entry->d.dNSName);
      // The explicit length keeps a NUL inside the name as part of it; reading up to the NUL would
      // shorten the name to another one.
      names.dnsNames.emplace_back(reinterpret_cast<const char*>(data),
                                  static_cast<std::size_t>(ASN1_STRING_length(entry->d.dNSName)));
    } else if (entry->type == GEN_IPADD) {
      const int length = ASN1_STRING_length(entry->d.iPAddress);
      // An address entry is raw bytes, 4 for IPv4 and 16 for IPv6. Another length is skipped,
      // which also bounds the memcpy below.
      if (length != 4 && length != 16) continue;
      NetAddress address;
      address.family = length == 4 ? NetAddress::Family::IPv4 : NetAddress::Family::IPv6;
      std::memcpy(address.bytes.data(), ASN1_STRING_get0_data(entry->d.iPAddress), static_cast<std::size_t>(length));
      names.ipAddresses.push_back(address);
    }
  }
  names.commonName = CommonName(cert);
  return names;
}

std::string CertificateFailureText(long verifyResult, X509* leaf, const std::string& hostName) {
  if (IsChainError(verifyResult)) return "the certificate is not trusted";
  switch (verifyResult) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      // Without a leaf there are no names to list, so the text gives only the wanted host.
      return leaf ? NameMismatchText(hostName, CertificateNamesOf(leaf))
                  : "the certificate is for another name, not " + hostName;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "the certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "the certificate is not valid yet";
    default:
      return std::string("the certificate was refused (") + X509_verify_cert_error_string(verifyResult) + ")";
  }
}

TlsFailure LibraryFailureKind(unsigned long error) {
  // Another library may use the same reason number for something else, so only ERR_LIB_SSL errors
  // are sorted further.
  if (error == 0 || ERR_GET_LIB(error) != ERR_LIB_SSL) return TlsFailure::Other;
  const int reason = ERR_GET_REASON(error);
  if (IsVersionRefusal(reason)) return TlsFailure::Version;
  if (IsNotTls(reason)) return TlsFailure::NotTls;
  return TlsFailure::Other;
}

// Expiry and name errors give false, so CertificateFailureText goes on to their own texts.
bool IsChainError(long verifyResult) {
  switch (verifyResult) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return true;
    default:
      return false;
  }
}

std::string Sha256Of(X509* cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(cert, EVP_sha256(), digest, &length) != 1) return {};
  // These are raw bytes, not hex, and may include NULs, so the length is passed.
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string LibraryFailureText(unsigned long error) {
  if (error == 0) return "the TLS library failed without giving a reason";
  const int reason = ERR_GET_REASON(error);
  const bool fromSsl = ERR_GET_LIB(error) == ERR_LIB_SSL;
  if (fromSsl && IsVersionRefusal(reason)) return "the server offers no TLS version we accept (TLS 1.2 or later)";
  const char* text = ERR_reason_error_string(error);
  // OpenSSL returns null for a reason it has no text for.
  std::string words = text ? text : "an unknown TLS error";
  if (fromSsl && IsNotTls(reason)) return "the server's answer is not TLS (" + words + ")";
  // Alerts from the peer come as "sslv3 alert handshake failure", "tlsv13
  // alert certificate required": the protocol generation says nothing to a user.
  const std::size_t alert = words.find("alert ");
  // Reasons above the offset are alerts received from the peer. In "sslv3 alert handshake failure"
  // the word is found at 6, and skipping its 6 characters leaves "handshake failure".
  if (fromSsl && reason > SSL_AD_REASON_OFFSET && alert != std::string::npos) {
    return "the server sent a fatal alert (" + words.substr(alert + 6) + ")";
  }
  return words;
}

std::string OneLineName(const X509_NAME* name) {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
  if (!out) return {};
  // RFC 2253 order with a space after each comma, and UTF-8 kept as is
  // rather than escaped to \XX.
  const unsigned long flags = (XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB & ~XN_FLAG_SEP_MASK) | XN_FLAG_SEP_CPLUS_SPC;
  if (X509_NAME_print_ex(out.get(), name, 0, flags) < 0) return {};
  char* data = nullptr;
  // The data stays inside the BIO and has no terminating NUL, so it is read by length and copied
  // before the BIO is freed on return.
  const long length = BIO_get_mem_data(out.get(), &data);
  return Printable(reinterpret_cast<const unsigned char*>(data), static_cast<int>(length));
}

std::string UtcTime(const ASN1_TIME* time) {
  std::tm parts{};
  // The null test must come first: ASN1_TIME_to_tm takes null as a request for the current time.
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return {};
  char text[32];
  // The usual text is 23 characters and its NUL. When strftime returns 0 the buffer's content is
  // unspecified, so it is not used.
  return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) ? text : "";
}

namespace {

std::int64_t UtcSeconds(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return 0;
  // timegm reads the parts as UTC; mktime would shift them by the local time zone. The 0 returned
  // above for failure equals 1970-01-01 00:00:00.
  return static_cast<std::int64_t>(timegm(&parts));
}

}  // namespace

void DescribeCertificate(X509* cert, TlsFacts& facts) {
  // Set whatever the helpers below return, so a reader can meet an empty subject or date beside a
  // true flag.
  facts.haveCertificate = true;
  facts.subject = OneLineName(X509_get_subject_name(cert));
  facts.issuer = OneLineName(X509_get_issuer_name(cert));
  facts.notBefore = UtcTime(X509_get0_notBefore(cert));
  facts.notAfter = UtcTime(X509_get0_notAfter(cert));
  facts.notBeforeSeconds = UtcSeconds(X509_get0_notBefore(cert));
  facts.notAfterSeconds = UtcSeconds(X509_get0_notAfter(cert));
  facts.names = CertificateNamesOf(cert);
  facts.sha256 = Sha256Of(cert);
}

}  // namespace smtpqel::platform::posix
