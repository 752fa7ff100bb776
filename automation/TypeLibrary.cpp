#include "automation/TypeLibrary.h"

namespace smtpqel {

std::wstring LibraryPathWide() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&LibraryPathWide), &module);
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // truncated: try a larger buffer
  }
}

HRESULT LoadOwnTypeLibrary(ITypeLib** library) {
  if (!library) return E_POINTER;
  *library = nullptr;
  const std::wstring path = LibraryPathWide();
  if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
  // Loading never registers: registration is DllRegisterServer's decision.
  return LoadTypeLibEx(path.c_str(), REGKIND_NONE, library);
}

HRESULT LoadOwnTypeInfo(REFGUID type, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  ITypeLib* library = nullptr;
  HRESULT hr = LoadOwnTypeLibrary(&library);
  if (FAILED(hr)) return hr;
  hr = library->GetTypeInfoOfGuid(type, info);
  library->Release();
  return hr;
}

}  // namespace smtpqel
