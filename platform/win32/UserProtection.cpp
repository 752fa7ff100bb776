// DPAPI for the current user. The stored form is a fixed first line of text
// and the protected bytes in Base64, so a file holds text either way and one
// written by hand (a refresh token pasted in) is told apart and used as it is.
#include "platform/UserProtection.h"

#include <string>

#include "platform/Exception.h"
#include "platform/win32/SecurityHeaders.h"

namespace smtpqel {

namespace {

constexpr std::string_view kPrefix = "smtpqel-dpapi:";

struct LocalBlob {
  DATA_BLOB blob{};
  ~LocalBlob() {
    if (blob.pbData != nullptr) {
      SecureZeroMemory(blob.pbData, blob.cbData);
      LocalFree(blob.pbData);
    }
  }
};

std::string ToBase64(const DATA_BLOB& bytes) {
  DWORD size = 0;
  const DWORD form = CRYPT_STRING_BASE64;
  if (!CryptBinaryToStringA(bytes.pbData, bytes.cbData, form, nullptr, &size))
    throw Exception("the protected secret cannot be encoded");
  std::string text(size, '\0');
  if (!CryptBinaryToStringA(bytes.pbData, bytes.cbData, form, text.data(), &size))
    throw Exception("the protected secret cannot be encoded");
  std::string line;
  for (char c : text)
    if (c != '\r' && c != '\n' && c != '\0') line += c;
  return line;
}

std::string FromBase64(std::string_view text) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                            nullptr))
    return {};
  std::string bytes(size, '\0');
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                            reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr, nullptr))
    return {};
  bytes.resize(size);
  return bytes;
}

}  // namespace

std::string ProtectForUser(std::string_view plain) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  LocalBlob out;
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
    throw Exception("the secret cannot be protected for this user (DPAPI error " + std::to_string(GetLastError()) + ")");
  return std::string(kPrefix) + ToBase64(out.blob);
}

std::string UnprotectForUser(std::string_view stored) {
  if (stored.substr(0, kPrefix.size()) != kPrefix) return std::string(stored);
  std::string_view text = stored.substr(kPrefix.size());
  // An editor may have added a line end.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  std::string bytes = FromBase64(text);
  if (bytes.empty()) throw Exception("the protected secret is damaged (its Base64 does not decode)");
  DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
  LocalBlob out;
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
    throw Exception("the protected secret cannot be read by this user (it was protected for another user or "
                    "machine, or is damaged; DPAPI error " +
                    std::to_string(GetLastError()) + ")");
  return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

}  // namespace smtpqel
