// What the session log and the server probe show of a certificate: names on
// one line, validity in UTC.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/win32/ServerCertificate.h"
#include "platform/win32/Utf8Text.h"

namespace smtpqel::platform {

namespace {

// "O=Example, CN=mail.example.com", attributes in the certificate's order and
// unquoted, as OpenSSL writes its one-line names. Built by hand because
// Wine's CertNameToStr quotes every value with a space in it, whatever the flags.
std::string OneLineName(const CERT_NAME_BLOB& name) {
  // With the alloc flag the system allocates one block holding the structure and all it points to,
  // so a single LocalFree releases it.
  CERT_NAME_INFO* decoded = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_NAME, name.pbData, name.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr,
                           &decoded, &size))
    return std::string();
  std::string line;
  for (DWORD r = 0; r < decoded->cRDN; ++r) {
    const CERT_RDN& rdn = decoded->rgRDN[r];
    // One RDN may hold several attributes; they are joined with the same ", " as separate RDNs, so
    // the grouping does not show.
    for (DWORD a = 0; a < rdn.cRDNAttr; ++a) {
      CERT_RDN_ATTR& attribute = rdn.rgRDNAttr[a];
      PCCRYPT_OID_INFO known = CryptFindOIDInfo(CRYPT_OID_INFO_OID_KEY, attribute.pszObjId, CRYPT_RDN_ATTR_OID_GROUP_ID);
      // An attribute type the system does not know keeps its dotted OID as the key, so it still
      // appears in the line.
      const std::string key = known && known->pwszName ? WideToUtf8(known->pwszName) : attribute.pszObjId;
      // The first call only measures, and its count includes the terminating NUL: "mail" gives 5.
      // Passing c_str() below makes the conversion stop at that NUL, so it does not end up in the
      // line.
      const DWORD length = CertRDNValueToStrW(attribute.dwValueType, &attribute.Value, nullptr, 0);
      std::wstring value(length, L'\0');
      if (length > 0) CertRDNValueToStrW(attribute.dwValueType, &attribute.Value, value.data(), length);
      line += (line.empty() ? "" : ", ") + key + "=" + WideToUtf8(value.c_str());
    }
  }
  // Freed only after the loops, because rdn and attribute refer into this block.
  LocalFree(decoded);
  return line;
}

std::string UtcDate(const FILETIME& when) {
  SYSTEMTIME parts{};
  // Fails for a FILETIME outside the range the system converts; the date is then empty.
  if (!FileTimeToSystemTime(&when, &parts)) return std::string();
  char text[32];
  // The parts are already UTC, so no zone is applied. A four-digit year gives 23 characters and
  // the NUL, within the buffer's 32.
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u UTC", parts.wYear, parts.wMonth, parts.wDay,
                parts.wHour, parts.wMinute, parts.wSecond);
  return text;
}

// FILETIME counts 100-nanosecond ticks since 1601-01-01 UTC.
std::int64_t UnixSeconds(const FILETIME& when) {
  constexpr std::int64_t kTicksPerSecond = 10000000;
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
  // The two 32-bit halves are joined in 64 bits; the cast before the shift keeps the high half
  // from being lost. For 1970-01-01 the ticks are 116444736000000000, which divide to 11644473600
  // seconds and give 0; earlier dates come out negative.
  const std::int64_t ticks = (static_cast<std::int64_t>(when.dwHighDateTime) << 32) | when.dwLowDateTime;
  return ticks / kTicksPerSecond - kSecondsFrom1601To1970;
}

std::string CommonName(PCCERT_CONTEXT certificate) {
  void* commonName = const_cast<char*>(szOID_COMMON_NAME);
  const DWORD size = CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, commonName, nullptr, 0);
  // The count includes the NUL, so 1 means an empty result: the certificate has no common name.
  if (size <= 1) return std::string();
  std::wstring text(size, L'\0');
  CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, commonName, text.data(), size);
  return WideToUtf8(text.c_str());
}

// Takes DNS names and IP addresses; entries of other kinds, such as e-mail addresses, are passed
// over.
void AddAltName(const CERT_ALT_NAME_ENTRY& entry, CertificateNameList& names) {
  if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME) {
    names.dnsNames.push_back(WideToUtf8(entry.pwszDNSName));
  } else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) {
    const CRYPT_DATA_BLOB& bytes = entry.IPAddress;
    // The address is raw bytes, 4 for IPv4 or 16 for IPv6; checking this first keeps the memcpy to
    // at most 16 bytes.
    if (bytes.cbData != 4 && bytes.cbData != 16) return;
    NetAddress address;
    address.family = bytes.cbData == 4 ? NetAddress::Family::IPv4 : NetAddress::Family::IPv6;
    std::memcpy(address.bytes.data(), bytes.pbData, bytes.cbData);
    names.ipAddresses.push_back(address);
  }
}

}  // namespace

CertificateNameList CertificateNamesOf(PCCERT_CONTEXT certificate) {
  CertificateNameList names;
  // Read before the extension, so that both early returns below still hand back the common name.
  names.commonName = CommonName(certificate);
  const CERT_INFO* info = certificate->pCertInfo;
  PCERT_EXTENSION extension = CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  if (extension == nullptr) return names;
  CERT_ALT_NAME_INFO* decoded = nullptr;
  DWORD size = 0;
  // An extension that does not decode is treated like an absent one: the lists stay empty and no
  // error is reported.
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData, extension->Value.cbData,
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &size))
    return names;
  for (DWORD i = 0; i < decoded->cAltEntry; ++i) AddAltName(decoded->rgAltEntry[i], names);
  LocalFree(decoded);
  return names;
}

void DescribeCertificate(PCCERT_CONTEXT certificate, TlsFacts& facts) {
  CERT_INFO* info = certificate->pCertInfo;
  facts.subject = OneLineName(info->Subject);
  facts.issuer = OneLineName(info->Issuer);
  facts.notBefore = UtcDate(info->NotBefore);
  facts.notAfter = UtcDate(info->NotAfter);
  facts.notBeforeSeconds = UnixSeconds(info->NotBefore);
  facts.notAfterSeconds = UnixSeconds(info->NotAfter);
  facts.names = CertificateNamesOf(certificate);
  // The digest covers the encoded certificate and is empty when hashing fails; the flag below is
  // set even then.
  facts.sha256 = Sha256Of(certificate);
  facts.haveCertificate = true;
}

}  // namespace smtpqel::platform
