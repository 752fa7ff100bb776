// TClassFactory: the class factory of one registered class. It refuses
// aggregation, makes a new object for every request and counts server locks
// as live objects. Each factory counts as live while it exists.
#pragma once

#include "automation/ClassRecord.h"
#include "automation/Unknown.h"

namespace smtpqel {

class TClassFactory final : public TUnknown<IClassFactory, IID_IClassFactory> {
 public:
  // Reference count 1 (the creator's).
  explicit TClassFactory(const TRegistryClass& registered) noexcept;
  // CLASS_E_NOAGGREGATION with an outer object; E_UNEXPECTED when the object
  // cannot be made; otherwise the new object's answer to the interface request.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  ~TClassFactory() override;

  const TRegistryClass& registered_;
};

}  // namespace smtpqel
