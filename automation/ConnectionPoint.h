// TConnectionPoint: the one connection point of an object that fires events
// through a source dispinterface. Sinks are advised with IConnectionPoint and
// called with IDispatch::Invoke on the thread that fires, which for an
// apartment-threaded object is the thread that created it. The point lives
// inside its container and shares the container's reference count.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include "automation/Variant.h"

namespace smtpqel {

class TConnectionPoint final : public IConnectionPoint {
 public:
  // container counts the references; events names the source dispinterface.
  TConnectionPoint(IConnectionPointContainer& container, REFIID events) noexcept;
  // Releases every sink still advised.
  ~TConnectionPoint();
  TConnectionPoint(const TConnectionPoint&) = delete;
  TConnectionPoint& operator=(const TConnectionPoint&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override;
  // A sink must answer the events interface or IDispatch
  // (CONNECT_E_CANNOTCONNECT otherwise); the cookie is never 0.
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
  // Not offered: E_NOTIMPL, as IConnectionPoint allows.
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override;

  bool HasSinks() const noexcept { return !sinks_.empty(); }
  // Calls the event on every sink advised when it starts, first argument
  // first. A sink that fails or raises does not stop the others, and a sink
  // may unadvise (itself or others) from inside the call.
  void Fire(DISPID event, std::span<const TVariant> arguments);

 private:
  IConnectionPointContainer& container_;
  const IID events_;
  std::vector<std::pair<DWORD, IDispatch*>> sinks_;
  DWORD nextCookie_ = 1;
};

}  // namespace smtpqel
