#include "automation/ClassFactory.h"

#include "automation/AutoObject.h"
#include "automation/ServerCounts.h"

namespace smtpqel {

TClassFactory::TClassFactory(const TRegistryClass& registered) noexcept : registered_(registered) {
  server::FactoryCreated();
}

TClassFactory::~TClassFactory() { server::FactoryDestroyed(); }

HRESULT TClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  TAutoObject* created = nullptr;
  try {
    created = registered_.Create();
  } catch (...) {
    return E_UNEXPECTED;
  }
  if (!created) return E_UNEXPECTED;
  // The interface request adds the client's reference; dropping the
  // construction reference leaves the client the only one, or destroys the
  // object at once when the request failed.
  const HRESULT hr = created->QueryInterface(riid, object);
  created->Release();
  return hr;
}

HRESULT TClassFactory::LockServer(BOOL lock) {
  if (lock)
    server::LockTaken();
  else
    server::LockReleased();
  return S_OK;
}

}  // namespace smtpqel
