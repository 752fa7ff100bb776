/*
 * Turns a textual store location into a certificate held in a Windows system store. Parse splits
 * the text into store flags and binary thumbprint, so a malformed location raises Exception before
 * any store is opened. FindStoreCertificate then opens that store and searches it by SHA-1 hash,
 * and a failure of either step raises Exception naming the store.
 */
#include "platform/win32/StoreCertificate.h"

#include <cctype>

#include "platform/Exception.h"
#include "platform/win32/SecurityStatusNames.h"

namespace smtpqel::platform {

namespace {

const char kForm[] = "a certificate store location reads store:CurrentUser\\My\\THUMBPRINT or store:LocalMachine\\My\\THUMBPRINT";

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // tolower is undefined for negative values, hence the casts to unsigned char for bytes above
  // 0x7F.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

struct Location {
  DWORD storeFlags = 0;
  std::string thumbprint;  // 20 bytes
};

// The thumbprint's bytes. The certificate dialogue shows it in groups with
// spaces and copies an invisible left-to-right mark (U+200E) before it; both
// are left out.
std::string ThumbprintBytes(std::string_view text) {
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == ':') continue;
    // substr shortens itself near the end, so a cut-off mark does not match and is refused below
    // as a non-digit. Adding 2 here and 1 in the loop header passes the mark's three bytes.
    if (text.substr(i, 3) == "\xE2\x80\x8E") {
      i += 2;
      continue;
    }
    if (!std::isxdigit(c)) throw Exception("the certificate thumbprint must be 40 hexadecimal digits");
    digits += static_cast<char>(c);
  }
  // Counted after separators are dropped. The even length also gives each step below a full pair:
  // "A9" becomes the single byte 0xA9.
  if (digits.size() != 40) throw Exception("the certificate thumbprint must be 40 hexadecimal digits");
  std::string bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  return bytes;
}

Location Parse(std::string_view location) {
  constexpr std::string_view kPrefix = "store:";
  if (location.size() < kPrefix.size() || !SameWord(location.substr(0, kPrefix.size()), kPrefix)) throw Exception(kForm);
  location.remove_prefix(kPrefix.size());
  const std::size_t first = location.find('\\');
  // A missing first backslash carries npos over, so the one test below covers both. In
  // "CurrentUser\My\..." first is 11 and second 14, leaving two characters for the store.
  const std::size_t second = first == std::string_view::npos ? first : location.find('\\', first + 1);
  if (second == std::string_view::npos) throw Exception(kForm);
  const std::string_view where = location.substr(0, first);
  const std::string_view store = location.substr(first + 1, second - first - 1);
  Location parsed;
  if (SameWord(where, "CurrentUser"))
    parsed.storeFlags = CERT_SYSTEM_STORE_CURRENT_USER;
  else if (SameWord(where, "LocalMachine"))
    parsed.storeFlags = CERT_SYSTEM_STORE_LOCAL_MACHINE;
  else
    throw Exception(kForm);
  if (!SameWord(store, "My")) throw Exception(kForm);
  parsed.thumbprint = ThumbprintBytes(location.substr(second + 1));
  return parsed;
}

}  // namespace

bool IsStoreLocation(std::string_view text) { return text.size() >= 6 && SameWord(text.substr(0, 6), "store:"); }

StoreCertificate FindStoreCertificate(std::string_view location) {
  const Location where = Parse(location);
  // The last backslash is the one before the thumbprint, since Parse refuses any further one as a
  // non-digit. The caller's own spelling and the prefix stay in name.
  const std::string name(location.substr(0, location.rfind('\\')));
  StoreHolder store(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                  where.storeFlags | CERT_STORE_READONLY_FLAG | CERT_STORE_OPEN_EXISTING_FLAG, L"My"));
  if (!store) throw Exception("the certificate store " + name + " cannot be opened (" + DescribeSecurityStatus(static_cast<long>(GetLastError())) + ")");
  // The blob only points into where.thumbprint, which must stay alive and unchanged through the
  // search.
  CRYPT_HASH_BLOB thumbprint{static_cast<DWORD>(where.thumbprint.size()),
                             reinterpret_cast<BYTE*>(const_cast<char*>(where.thumbprint.data()))};
  CertificateHolder certificate(
      CertFindCertificateInStore(store.get(), X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH, &thumbprint, nullptr));
  if (!certificate) throw Exception("no certificate with that thumbprint in " + name);
  return {std::move(certificate), name};
}

}  // namespace smtpqel::platform
