// What the parts of the win32 back end share about notification windows: the
// window record, the private message codes Winsock posts to it, and the
// routing of those codes to the lookup and socket bookkeeping.
//
// Winsock never posts the caller's message code directly: lookups and socket
// events arrive under private codes, so the back end sees every completion
// first and can drop the stale ones (a canceled lookup still completes under
// Wine; a closed socket's event may still be queued) before the handler gets
// the caller's code.
#pragma once

#include <cstdint>

#include "platform/Platform.h"
#include "platform/win32/WindowsHeaders.h"

namespace smtpqel::platform {

struct NotifyWindow {
  HWND hwnd = nullptr;
  MessageHandler handler;
  int dispatching = 0;    // handler calls under way (they may nest)
  bool released = false;  // DeallocateHWnd was called during a handler call
};

}  // namespace smtpqel::platform

namespace smtpqel::platform::win32 {

// Private codes, above the range the component's own messages use.
constexpr UINT kLookupDone = WM_APP + 0x100;       // Winsock finished a lookup: wParam its task handle
constexpr UINT kLocalLookupDone = WM_APP + 0x101;  // a lookup answered without Winsock: wParam our handle
constexpr UINT kSocketNotify = WM_APP + 0x102;     // a selected socket event: wParam the socket

// Hands a message to the window's handler; a window released meanwhile is
// destroyed once the outermost handler call returns.
LRESULT Deliver(NotifyWindow* window, UINT message, WPARAM wParam, LPARAM lParam);

// Lookup bookkeeping (Lookups.cpp).
void OnLookupDone(NotifyWindow* window, UINT code, WPARAM wParam, LPARAM lParam);
void ForgetWindowLookups(NotifyWindow* window);

// Socket bookkeeping (Sockets.cpp).
void OnSocketNotify(NotifyWindow* window, WPARAM wParam, LPARAM lParam);
void ForgetWindowSockets(NotifyWindow* window);

// An exception that a handler threw is kept here while the window procedure
// returns to the system, and raised again by ProcessMessages.
void KeepHandlerException();
void RaiseKeptHandlerException();

}  // namespace smtpqel::platform::win32
