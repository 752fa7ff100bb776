/*
 * Loads the tested DLL by path, finds its five exports by name and creates mailers through its
 * class factory, without needing a registration. NewMailer calls MailerFactory, which calls
 * Library, so the first use of any of them loads the DLL. Library ends the process when an export
 * is missing, so its callers need no null checks.
 */
#include "ServerLibrary.h"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace mailer_test {

const CLSID kMailerClassId = {0x7C3A90D4, 0xE815, 0x4F2B, {0xA6, 0xC3, 0x5B, 0x19, 0xF0, 0xE2, 0xD8, 0x47}};

namespace {

// The build gives the library's Unix path; Wine sees the root as drive Z:.
std::string WindowsPath(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  // "/b/x.dll" becomes "Z:\b\x.dll"; the path must be absolute for this to hold.
  return "Z:" + path;
}

template <typename F>
F Export(HMODULE module, const char* name) {
  // A missing export gives null here and is caught by the check in Library.
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

ServerLibrary Load() {
  OleInitialize(nullptr);
  ServerLibrary library;
  library.Module = LoadLibraryA(WindowsPath(SMTPQEL_DLL_PATH).c_str());
  // The export pointers are still null at this point, which Library reports as a failed load.
  if (!library.Module) return library;
  char path[MAX_PATH] = {};
  GetModuleFileNameA(library.Module, path, MAX_PATH);
  library.Path = path;
  library.GetClassObject = Export<decltype(library.GetClassObject)>(library.Module, "DllGetClassObject");
  library.CanUnloadNow = Export<decltype(library.CanUnloadNow)>(library.Module, "DllCanUnloadNow");
  library.RegisterServer = Export<decltype(library.RegisterServer)>(library.Module, "DllRegisterServer");
  library.UnregisterServer = Export<decltype(library.UnregisterServer)>(library.Module, "DllUnregisterServer");
  library.Install = Export<decltype(library.Install)>(library.Module, "DllInstall");
  return library;
}

}  // namespace

const ServerLibrary& Library() {
  // A function-local static is initialised once, even when threads race for it; the module is not
  // freed afterwards.
  static const ServerLibrary library = Load();
  if (!library.GetClassObject || !library.CanUnloadNow || !library.RegisterServer || !library.UnregisterServer ||
      !library.Install) {
    std::fprintf(stderr, "cannot load %s or one of its five exports\n", SMTPQEL_DLL_PATH);
    std::exit(1);
  }
  return library;
}

Ref<IClassFactory> MailerFactory() {
  Ref<IClassFactory> factory;
  const HRESULT hr = Library().GetClassObject(kMailerClassId, IID_IClassFactory, factory.out());
  EXPECT_EQ(hr, S_OK);
  return factory;
}

Ref<IDispatch> NewMailer() {
  Ref<IDispatch> mailer;
  Ref<IClassFactory> factory = MailerFactory();
  // Without a factory the failure is already recorded, and the caller gets an empty Ref to check.
  if (factory.get()) {
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, mailer.out()), S_OK);
  }
  return mailer;
}

}  // namespace mailer_test
