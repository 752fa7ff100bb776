// TUnknown: IUnknown for an object that offers one interface besides
// IUnknown: interface requests for either give the object, anything else
// E_NOINTERFACE. The reference count starts at 1, the creator's; the last
// Release destroys the object.
#pragma once

#include <atomic>

#include <windows.h>
#include <unknwn.h>

namespace smtpqel {

template <typename Interface, const IID& InterfaceId>
class TUnknown : public Interface {
 public:
  TUnknown(const TUnknown&) = delete;
  TUnknown& operator=(const TUnknown&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == InterfaceId) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  ULONG STDMETHODCALLTYPE AddRef() override { return ++refCount_; }

  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refCount_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  TUnknown() noexcept = default;
  virtual ~TUnknown() = default;

 private:
  std::atomic<ULONG> refCount_{1};
};

}  // namespace smtpqel
