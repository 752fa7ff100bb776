/*
 * Opens a WinHTTP session with the user's proxy settings and, where needed, picks a proxy for a
 * single request. The automatic proxy is tried first, and a session opened that way is never
 * marked scripted. Otherwise the Internet Explorer settings supply a fixed proxy or the default
 * one, and ApplyScriptedProxy must then be called for each request, as a script's answer depends
 * on the URL.
 */
#include "platform/win32/HttpProxy.h"

namespace smtpqel::platform {

namespace {

// What the Internet Explorer configuration asks for, read once per session
// on systems without the automatic proxy; the strings are the system's.
struct IeProxyConfig {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  bool read = false;
  IeProxyConfig() { read = WinHttpGetIEProxyConfigForCurrentUser(&config) != FALSE; }
  ~IeProxyConfig() {
    if (config.lpszAutoConfigUrl != nullptr) GlobalFree(config.lpszAutoConfigUrl);
    if (config.lpszProxy != nullptr) GlobalFree(config.lpszProxy);
    if (config.lpszProxyBypass != nullptr) GlobalFree(config.lpszProxyBypass);
  }
  // A copy would free the same strings a second time.
  IeProxyConfig(const IeProxyConfig&) = delete;
  IeProxyConfig& operator=(const IeProxyConfig&) = delete;
};

}  // namespace

ProxiedSession OpenProxiedSession(const wchar_t* userAgent) {
  ProxiedSession session;
  session.handle =
      WinHttpOpen(userAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (session.handle != nullptr) return session;
  // Before Windows 8.1 the automatic proxy is an invalid parameter.
  IeProxyConfig ie;
  if (ie.read && ie.config.lpszProxy != nullptr && *ie.config.lpszProxy != L'\0') {
    const wchar_t* bypass = ie.config.lpszProxyBypass != nullptr ? ie.config.lpszProxyBypass : WINHTTP_NO_PROXY_BYPASS;
    session.handle = WinHttpOpen(userAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, ie.config.lpszProxy, bypass, 0);
  } else {
    session.handle =
        WinHttpOpen(userAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  }
  // This is set even beside a fixed proxy: the session then carries the fixed one, and a script's
  // answer replaces it for a request.
  session.scripted = ie.read && (ie.config.fAutoDetect || ie.config.lpszAutoConfigUrl != nullptr);
  return session;
}

void ApplyScriptedProxy(const ProxiedSession& session, HINTERNET request, const std::wstring& url) {
  if (!session.scripted) return;
  IeProxyConfig ie;
  if (!ie.read) return;
  WINHTTP_AUTOPROXY_OPTIONS options{};
  // A configured script address wins over auto-detection when the user has set both.
  if (ie.config.lpszAutoConfigUrl != nullptr) {
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = ie.config.lpszAutoConfigUrl;
  } else {
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  // On failure the request's proxy option is left untouched, so the session's own setting applies.
  if (!WinHttpGetProxyForUrl(session.handle, url.c_str(), &options, &info)) return;
  WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
  if (info.lpszProxy != nullptr) GlobalFree(info.lpszProxy);
  if (info.lpszProxyBypass != nullptr) GlobalFree(info.lpszProxyBypass);
}

}  // namespace smtpqel::platform
