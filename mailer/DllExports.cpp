// The four entry points of an in-process server. The library has no DllMain of
// its own: it neither starts OLE nor does anything else while the loader holds
// its lock; the client has initialised COM before it asks for a class.
#include <windows.h>
#include <objbase.h>
#include <olectl.h>

#include <new>

#include "automation/ClassDetails.h"
#include "automation/ClassFactory.h"
#include "automation/ClassRecord.h"
#include "automation/Registration.h"
#include "automation/ServerCounts.h"
#include "mailer/LibraryClasses.h"

using namespace smtpqel;

namespace {

// Applies one registry operation to every class that clients may create,
// given its record and this file's path; a failure is the answer, after
// every class was tried.
template <typename Operation>
HRESULT ForEachPublicClass(Operation operation) {
  try {
    const std::string path = LibraryPath();
    HRESULT result = S_OK;
    for (const TRegistryClass& registered : RegisteredClasses()) {
      if (registered.Instancing == acInternal) continue;
      const HRESULT hr = operation(registered, path);
      if (FAILED(hr)) result = hr;
    }
    return result;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT WriteEntries(const TRegistryClass& registered, const std::string& path) {
  return WriteRegistryEntries(RegistryEntriesFor(registered, path));
}

HRESULT DeleteEntries(const TRegistryClass& registered, const std::string& path) {
  return DeleteRegistryEntries(RegistryEntriesFor(registered, path));
}

// The threading model, versioned ProgID and type library of a class, written
// after its five entries and removed before them.
HRESULT WriteDetails(const TRegistryClass& registered, const std::string&) {
  const HRESULT hr = WriteClassDetails(ClassDetailsFor(registered));
  if (FAILED(hr) || !registered.Types) return hr;
  return RegisterOwnTypeLibrary();
}

HRESULT DeleteDetails(const TRegistryClass& registered, const std::string&) {
  const HRESULT library = registered.Types ? UnregisterOwnTypeLibrary(*registered.Types) : S_OK;
  const HRESULT details = DeleteClassDetails(ClassDetailsFor(registered));
  return FAILED(library) ? library : details;
}

}  // namespace

STDAPI DllUnregisterServer() {
  const HRESULT details = ForEachPublicClass(DeleteDetails);
  const HRESULT entries = ForEachPublicClass(DeleteEntries);
  return FAILED(entries) ? entries : details;
}

STDAPI DllRegisterServer() {
  const HRESULT entries = ForEachPublicClass(WriteEntries);
  return FAILED(entries) ? entries : ForEachPublicClass(WriteDetails);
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
