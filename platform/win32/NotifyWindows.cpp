// Notification windows: message-only windows (parent HWND_MESSAGE) of a
// window class of our own. A plain hidden top-level window would need a
// display under Wine; a message-only window needs none and is the right kind
// on Windows too. The class is registered while windows exist and removed with
// the last one, so that a library unloaded and loaded again never finds a
// class whose window procedure points into the old image.
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "platform/Exception.h"
#include "platform/win32/NotifyWindows.h"

namespace smtpqel::platform {

using win32::Deliver;

namespace {

std::mutex class_mutex;
int class_users = 0;

LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

HINSTANCE ModuleInstance() {
  HMODULE module = nullptr;
  ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&WindowProcedure), &module);
  return module;
}

// One name per loaded image, in case two copies of the code share a process.
const std::string& ClassName() {
  static const std::string name =
      "smtpqel.notify." + std::to_string(reinterpret_cast<std::uintptr_t>(ModuleInstance()));
  return name;
}

// Registers the class for one more window; false when it cannot be.
bool UseClass() {
  if (class_users++ > 0) return true;
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = ModuleInstance();
  windowClass.lpszClassName = ClassName().c_str();
  if (::RegisterClassExA(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return true;
  --class_users;
  return false;
}

void UnuseClass() {
  if (--class_users == 0) ::UnregisterClassA(ClassName().c_str(), ModuleInstance());
}

void Destroy(NotifyWindow* window) {
  ::SetWindowLongPtrA(window->hwnd, GWLP_USERDATA, 0);
  ::DestroyWindow(window->hwnd);
  delete window;
  std::lock_guard lock(class_mutex);
  UnuseClass();
}

LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* window = reinterpret_cast<NotifyWindow*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (window == nullptr || window->released) return ::DefWindowProcA(hwnd, message, wParam, lParam);
  // No exception may unwind through the system's dispatch code.
  try {
    switch (message) {
      case win32::kLookupDone:
      case win32::kLocalLookupDone:
        win32::OnLookupDone(window, message, wParam, lParam);
        return 0;
      case win32::kSocketNotify:
        win32::OnSocketNotify(window, wParam, lParam);
        return 0;
      default:
        return Deliver(window, message, wParam, lParam);
    }
  } catch (...) {
    win32::KeepHandlerException();
    return 0;
  }
}

// The exception a handler raised, carried past DispatchMessage (C++ exceptions
// must not unwind through the system's code) to the pass that dispatched it.
// Kept behind a plain pointer: a thread_local with a destructor would register
// a thread-exit callback in the library, and mingw's run-time can hang at
// process exit running those of a DLL.
thread_local std::exception_ptr* kept_exception = nullptr;

}  // namespace

namespace win32 {

LRESULT Deliver(NotifyWindow* window, UINT message, WPARAM wParam, LPARAM lParam) {
  struct Call {
    NotifyWindow* window;
    explicit Call(NotifyWindow* w) : window(w) { ++window->dispatching; }
    ~Call() {
      if (--window->dispatching == 0 && window->released) Destroy(window);
    }
  } call(window);
  return window->handler(message, wParam, lParam);
}

void KeepHandlerException() {
  if (!kept_exception) kept_exception = new std::exception_ptr(std::current_exception());
}

void RaiseKeptHandlerException() {
  if (!kept_exception) return;
  std::exception_ptr raised = std::move(*kept_exception);
  delete std::exchange(kept_exception, nullptr);
  std::rethrow_exception(raised);
}

}  // namespace win32

WindowHandle AllocateHWnd(MessageHandler handler) {
  auto* window = new NotifyWindow{nullptr, std::move(handler)};
  std::lock_guard lock(class_mutex);
  if (UseClass()) {
    window->hwnd = ::CreateWindowExA(0, ClassName().c_str(), "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     ModuleInstance(), nullptr);
    if (window->hwnd != nullptr) {
      // Attached only now: the messages of the creation itself are the
      // system's business, not the handler's.
      ::SetWindowLongPtrA(window->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
      return window;
    }
    UnuseClass();
  }
  delete window;
  throw Exception("Cannot create a notification window");
}

void DeallocateHWnd(WindowHandle window) {
  if (window == nullptr || window->released) return;
  win32::ForgetWindowLookups(window);
  win32::ForgetWindowSockets(window);
  window->released = true;
  if (window->dispatching == 0) Destroy(window);
}

std::intptr_t DefWindowProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  return ::DefWindowProcA(window != nullptr ? window->hwnd : nullptr, message, wParam, lParam);
}

bool PostMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (window == nullptr || window->released) return false;
  return ::PostMessageA(window->hwnd, message, wParam, lParam) != 0;
}

}  // namespace smtpqel::platform
