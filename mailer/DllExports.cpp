// The entry points of an in-process server: the four every server has and
// DllInstall, through which "regsvr32 /n /i:user" registers for the current
// user only. The library has no DllMain of its own: it neither starts OLE nor
// does anything else while the loader holds its lock; the client has
// initialised COM before it asks for a class.
#include <windows.h>
#include <objbase.h>
#include <olectl.h>

#include <new>

#include "automation/ClassFactory.h"
#include "automation/ClassRecord.h"
#include "automation/Registration.h"
#include "automation/TypeLibraryRegistration.h"
#include "automation/ServerCounts.h"
#include "mailer/LibraryClasses.h"

using namespace smtpqel;

namespace {

// Registers or unregisters every class that clients may create in one scope.
HRESULT RegisterPublicClasses(TRegistrationScope scope, bool install) {
  try {
    const std::string path = LibraryPath();
    HRESULT result = S_OK;
    for (const TRegistryClass& registered : RegisteredClasses()) {
      if (registered.Instancing == acInternal) continue;
      const std::vector<TRegistryEntry> entries = RegistryEntriesFor(registered, path);
      HRESULT hr = S_OK;
      if (install) {
        hr = WriteRegistryEntries(scope, entries);
        if (SUCCEEDED(hr) && registered.Types) hr = RegisterOwnTypeLibrary(scope);
      } else {
        // The type library goes only with a registration of this file.
        if (registered.Types && ClassRegisteredByThisFile(scope, registered, path))
          hr = UnregisterOwnTypeLibrary(scope, *registered.Types, path);
        const HRESULT entriesGone = DeleteRegistryEntries(scope, registered, entries, path);
        if (SUCCEEDED(hr)) hr = entriesGone;
      }
      if (FAILED(hr)) result = hr;
    }
    return result;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace

STDAPI DllUnregisterServer() { return RegisterPublicClasses(TRegistrationScope::Machine, false); }

STDAPI DllRegisterServer() { return RegisterPublicClasses(TRegistrationScope::Machine, true); }

// "user" (any letter case) is the current user's registration; no text, or
// "machine", the machine's, as DllRegisterServer writes it.
STDAPI DllInstall(BOOL install, LPCWSTR commandLine) {
  TRegistrationScope scope = TRegistrationScope::Machine;
  if (commandLine && CompareStringOrdinal(commandLine, -1, L"user", -1, TRUE) == CSTR_EQUAL)
    scope = TRegistrationScope::User;
  else if (commandLine && *commandLine && CompareStringOrdinal(commandLine, -1, L"machine", -1, TRUE) != CSTR_EQUAL)
    return E_INVALIDARG;
  return RegisterPublicClasses(scope, install != FALSE);
}

STDAPI DllCanUnloadNow() { return server::CanUnload() ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID classId, REFIID riid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  const TRegistryClass* registered = nullptr;
  try {
    registered = FindRegisteredClass(RegisteredClasses(), classId);
  } catch (...) {
    return E_UNEXPECTED;
  }
  if (!registered) return CLASS_E_CLASSNOTAVAILABLE;
  TClassFactory* factory = new (std::nothrow) TClassFactory(*registered);
  if (!factory) return E_UNEXPECTED;
  const HRESULT hr = factory->QueryInterface(riid, object);
  factory->Release();
  return hr;
}
