// The proxy a WinHTTP request takes: the system's settings as the user's
// browser and administrators set them. Windows 8.1 and later resolve them
// inside WinHTTP (automatic proxy); older systems are given the Internet
// Explorer configuration of the current user by hand: its fixed proxy and
// bypass list, or the proxy its auto-detection or script names for the URL.
#pragma once

#include <string>

#include "platform/win32/WindowsHeaders.h"

#include <winhttp.h>

namespace smtpqel::platform {

struct ProxiedSession {
  HINTERNET handle = nullptr;  // null when WinHTTP refused (GetLastError says why)
  bool scripted = false;       // the user's settings ask for auto-detection or a script
};

// A WinHTTP session with the system's proxy settings; userAgent is sent with
// every request. The caller closes the handle.
ProxiedSession OpenProxiedSession(const wchar_t* userAgent);

// For a scripted session, sets on request the proxy that the user's
// auto-detection or configuration script names for url. A script that cannot
// be fetched leaves the request direct, as browsers do.
void ApplyScriptedProxy(const ProxiedSession& session, HINTERNET request, const std::wstring& url);

}  // namespace smtpqel::platform
