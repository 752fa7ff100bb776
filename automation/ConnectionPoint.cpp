#include "automation/ConnectionPoint.h"

#include <algorithm>

namespace smtpqel {

TConnectionPoint::TConnectionPoint(IConnectionPointContainer& container, REFIID events) noexcept
    : container_(container), events_(events) {}

TConnectionPoint::~TConnectionPoint() {
  for (auto& sink : sinks_) sink.second->Release();
}

HRESULT TConnectionPoint::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG TConnectionPoint::AddRef() { return container_.AddRef(); }

ULONG TConnectionPoint::Release() { return container_.Release(); }

HRESULT TConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = events_;
  return S_OK;
}

HRESULT TConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  container_.AddRef();
  *container = &container_;
  return S_OK;
}

HRESULT TConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  IDispatch* dispatch = nullptr;
  if (FAILED(sink->QueryInterface(events_, reinterpret_cast<void**>(&dispatch))) &&
      FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
    return CONNECT_E_CANNOTCONNECT;
  try {
    sinks_.emplace_back(nextCookie_, dispatch);
  } catch (...) {
    dispatch->Release();
    return E_OUTOFMEMORY;
  }
  *cookie = nextCookie_++;
  return S_OK;
}

HRESULT TConnectionPoint::Unadvise(DWORD cookie) {
  const auto found = std::ranges::find(sinks_, cookie, &std::pair<DWORD, IDispatch*>::first);
  if (found == sinks_.end()) return CONNECT_E_NOCONNECTION;
  IDispatch* sink = found->second;
  sinks_.erase(found);
  sink->Release();
  return S_OK;
}

HRESULT TConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (connections) *connections = nullptr;
  return E_NOTIMPL;
}

void TConnectionPoint::Fire(DISPID event, std::span<const TVariant> arguments) {
  if (sinks_.empty()) return;
  // DISPPARAMS holds the arguments last first; the sinks get copies they may not keep.
  std::vector<VARIANT> reversed;
  reversed.reserve(arguments.size());
  for (auto argument = arguments.rbegin(); argument != arguments.rend(); ++argument)
    reversed.push_back(argument->Get());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  // A sink may unadvise while it is called: call the ones advised now, each
  // held by a reference of its own.
  std::vector<IDispatch*> called;
  called.reserve(sinks_.size());
  for (auto& sink : sinks_) {
    sink.second->AddRef();
    called.push_back(sink.second);
  }
  for (IDispatch* sink : called) {
    EXCEPINFO exception{};
    sink->Invoke(event, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, &exception, nullptr);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    sink->Release();
  }
}

}  // namespace smtpqel
