// The four entry points of an in-process server. The library has no DllMain of
// its own: it neither starts OLE nor does anything else while the loader holds
// its lock; the client has initialised COM before it asks for a class.
#include <windows.h>
#include <objbase.h>
#include <olectl.h>

#include <new>

#include "automation/ClassFactory.h"
#include "automation/ClassRecord.h"
#include "automation/Registration.h"
#include "automation/ServerCounts.h"
#include "mailer/LibraryClasses.h"

using namespace smtpqel;

namespace {

// Applies one registry operation to the entries of every class that clients may create.
template <typename Operation>
HRESULT ForEachPublicClass(Operation operation) {
  try {
    const std::string path = LibraryPath();
    HRESULT result = S_OK;
    for (const TRegistryClass& registered : RegisteredClasses()) {
      if (registered.Instancing == acInternal) continue;
      const HRESULT hr = operation(RegistryEntriesFor(registered, path));
      if (FAILED(hr)) result = hr;
    }
    return result;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace

STDAPI DllUnregisterServer() { return ForEachPublicClass(DeleteRegistryEntries); }

STDAPI DllRegisterServer() { return ForEachPublicClass(WriteRegistryEntries); }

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
