// The form post through WinHTTP. WinHTTP's own certificate check is turned
// off and ours made instead, the one the SMTP side makes (ServerCertificate.h):
// the same words, the CA file's roots trusted beside the system's, and the
// same weakness of Wine's checks covered. The check runs after the headers
// went out and before the body does, so a refused server never sees the
// secret the body carries. Redirects are not followed: a token request that
// is sent elsewhere is an answer for the caller, not a place to re-post a
// secret.
#include "platform/HttpsPost.h"

#include <chrono>
#include <memory>
#include <optional>

#include "platform/win32/CngHandles.h"
#include "platform/win32/ExtraRoots.h"
#include "platform/win32/HttpProxy.h"
#include "platform/win32/SecurityHeaders.h"
#include "platform/win32/ServerCertificate.h"
#include "platform/win32/Utf8Text.h"

namespace smtpqel {

namespace {

using platform::Utf8ToWide;
using platform::WideToUtf8;

// A token answer is a few kilobytes; more is not a token endpoint.
constexpr std::size_t kMostBody = 1 << 20;

struct HandleClose {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleClose>;

using platform::CertificateHolder;

struct Target {
  std::wstring url;
  std::wstring host;
  INTERNET_PORT port = INTERNET_DEFAULT_HTTPS_PORT;
  std::wstring path;  // with the query, if any
  std::string hostName;
};

bool StartsHttps(const std::string& url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

Target Parse(const std::string& url) {
  if (!StartsHttps(url)) throw EHttpsError("the token endpoint must be an https:// address: " + url);
  Target target;
  target.url = Utf8ToWide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(target.url.c_str(), 0, 0, &parts) || parts.dwHostNameLength == 0)
    throw EHttpsError("the token endpoint is not a valid address: " + url);
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  if (parts.lpszUrlPath != nullptr) target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.path.empty()) target.path = L"/";
  target.hostName = WideToUtf8(target.host.c_str(), static_cast<int>(target.host.size()));
  return target;
}

// The words for a WinHTTP error, naming the host.
std::string Failure(DWORD error, const Target& target, unsigned timeoutMs) {
  const std::string& host = target.hostName;
  const std::string request = "the HTTPS request to " + host + " failed: ";
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // what Wine's WinHTTP reports instead
      return "no answer from " + host + " within " + std::to_string((timeoutMs + 999) / 1000) + " s";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return request + "the name " + host + " cannot be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
      return request + "no connection to " + host + " port " + std::to_string(target.port);
    case ERROR_WINHTTP_CONNECTION_ERROR: return request + "the connection was closed or reset";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return request + "the TLS handshake failed";
    case ERROR_WINHTTP_SECURE_FAILURE_PROXY: return request + "the TLS handshake with the proxy failed";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return request + "the answer is not HTTP";
    default: return request + "WinHTTP error " + std::to_string(error);
  }
}

[[noreturn]] void Fail(const Target& target, unsigned timeoutMs) {
  throw EHttpsError(Failure(GetLastError(), target, timeoutMs));
}

// The server's certificate against the system's roots and the CA file's,
// and the host name; raises EHttpsError with the reason.
void CheckServer(HINTERNET request, const Target& target, const THttpsTrust& trust) {
  PCCERT_CONTEXT received = nullptr;
  DWORD size = sizeof received;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &received, &size) || received == nullptr)
    throw EHttpsError("the HTTPS request to " + target.hostName + " failed: the server sent no certificate");
  CertificateHolder certificate(received);
  std::optional<platform::ExtraRoots> fileRoots;
  try {
    if (!trust.CAFile.empty()) fileRoots.emplace(trust.CAFile);
  } catch (const Exception& e) {
    throw EHttpsError("the HTTPS request to " + target.hostName + " failed: " + e.Message());
  }
  const platform::ExtraRoots none;
  const std::string refusal = platform::CertificateRefusal(certificate.get(), target.hostName, fileRoots ? *fileRoots : none, std::string());
  if (!refusal.empty())
    throw EHttpsError("the HTTPS request to " + target.hostName + " failed: " + refusal);
}

using Deadline = std::chrono::steady_clock::time_point;

// Gives the next waits on request what is left of the whole time; raises
// the time-out when nothing is.
void KeepTo(HINTERNET request, Deadline deadline, const Target& target, unsigned timeoutMs) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) throw EHttpsError(Failure(ERROR_WINHTTP_TIMEOUT, target, timeoutMs));
  DWORD wait = static_cast<DWORD>(left.count());
  WinHttpSetOption(request, WINHTTP_OPTION_SEND_TIMEOUT, &wait, sizeof wait);
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
}

std::string ReadBody(HINTERNET request, const Target& target, unsigned timeoutMs, Deadline deadline) {
  std::string body;
  for (;;) {
    KeepTo(request, deadline, target, timeoutMs);
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) Fail(target, timeoutMs);
    if (available == 0) return body;
    if (body.size() + available > kMostBody)
      throw EHttpsError("the HTTPS request to " + target.hostName + " failed: the answer is larger than 1 MiB");
    const std::size_t at = body.size();
    body.resize(at + available);
    DWORD read = 0;
    if (!WinHttpReadData(request, body.data() + at, available, &read)) Fail(target, timeoutMs);
    body.resize(at + read);
  }
}

}  // namespace

THttpsAnswer PostForm(const std::string& url, const std::string& body, const THttpsTrust& trust, unsigned timeoutMs) {
  const Target target = Parse(url);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const platform::ProxiedSession proxied = platform::OpenProxiedSession(L"smtpqel");
  Handle session(proxied.handle);
  if (!session) Fail(target, timeoutMs);
  // The name, the connection and the handshake wait at most the whole time;
  // each later step gets what is left of it (KeepTo), the wait for the
  // answer's headers too, whose limit WinHttpSetTimeouts leaves at 90 s.
  const int wait = static_cast<int>(timeoutMs);
  WinHttpSetTimeouts(session.get(), wait, wait, wait, wait);
  Handle connection(WinHttpConnect(session.get(), target.host.c_str(), target.port, 0));
  if (!connection) Fail(target, timeoutMs);
  Handle request(WinHttpOpenRequest(connection.get(), L"POST", target.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!request) Fail(target, timeoutMs);
  platform::ApplyScriptedProxy(proxied, request.get(), target.url);

  DWORD ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                 SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &ignore, sizeof ignore);
  DWORD disable = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);

  static const wchar_t kType[] = L"Content-Type: application/x-www-form-urlencoded\r\n";
  if (!WinHttpSendRequest(request.get(), kType, static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0,
                          static_cast<DWORD>(body.size()), 0))
    Fail(target, timeoutMs);
  if (!trust.IgnoreCertificateErrors) CheckServer(request.get(), target, trust);
  KeepTo(request.get(), deadline, target, timeoutMs);
  for (std::size_t sent = 0; sent < body.size();) {
    DWORD wrote = 0;
    if (!WinHttpWriteData(request.get(), body.data() + sent, static_cast<DWORD>(body.size() - sent), &wrote))
      Fail(target, timeoutMs);
    if (wrote == 0) throw EHttpsError(Failure(ERROR_WINHTTP_CONNECTION_ERROR, target, timeoutMs));
    sent += wrote;
  }
  KeepTo(request.get(), deadline, target, timeoutMs);
  if (!WinHttpReceiveResponse(request.get(), nullptr)) Fail(target, timeoutMs);

  THttpsAnswer answer;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    Fail(target, timeoutMs);
  answer.Status = static_cast<long>(status);
  answer.Body = ReadBody(request.get(), target, timeoutMs, deadline);
  return answer;
}

}  // namespace smtpqel
