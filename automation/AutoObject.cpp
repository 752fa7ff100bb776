#include "automation/AutoObject.h"

#include <array>
#include <new>

#include "automation/AnsiText.h"
#include "automation/ServerCounts.h"
#include "platform/Exception.h"

namespace smtpqel {
namespace {

// Member names are ASCII; the client's spelling may use any letter case.
bool SameName(const wchar_t* member, const wchar_t* asked) noexcept {
  auto lower = [](wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
  for (; *member && *asked; ++member, ++asked)
    if (lower(*member) != lower(*asked)) return false;
  return *member == *asked;
}

}  // namespace

TAutoObject::TAutoObject() noexcept { server::ObjectCreated(); }

TAutoObject::~TAutoObject() {
  events_.reset();  // its sinks are released while the object is still whole
  if (dispatchInfo_) dispatchInfo_->Release();
  server::ObjectDestroyed();
}

HRESULT TAutoObject::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  const TClassTypes* types = Types();
  void* answer = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDispatch || (types && riid == types->Dispatch))
    answer = static_cast<IDispatch*>(this);
  else if (types && riid == IID_IProvideClassInfo)
    answer = static_cast<IProvideClassInfo*>(this);
  else if (HasEvents() && riid == IID_IConnectionPointContainer)
    answer = static_cast<IConnectionPointContainer*>(this);
  *object = answer;
  if (!answer) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

HRESULT TAutoObject::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = Types() ? 1 : 0;
  return S_OK;
}

HRESULT TAutoObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  const TClassTypes* types = Types();
  if (!types) return E_NOTIMPL;
  if (index != 0) return DISP_E_BADINDEX;
  if (!dispatchInfo_) {
    const HRESULT hr = LoadOwnTypeInfo(types->Dispatch, &dispatchInfo_);
    if (FAILED(hr)) return hr;
  }
  dispatchInfo_->AddRef();
  *info = dispatchInfo_;
  return S_OK;
}

HRESULT TAutoObject::GetClassInfo(ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  const TClassTypes* types = Types();
  return types ? LoadOwnTypeInfo(types->Class, info) : E_NOTIMPL;
}

bool TAutoObject::HasEvents() const noexcept {
  const TClassTypes* types = Types();
  return types && !IsEqualIID(types->Events, GUID_NULL);
}

TConnectionPoint* TAutoObject::EventPoint() {
  if (!events_ && HasEvents())
    events_ = std::make_unique<TConnectionPoint>(*static_cast<IConnectionPointContainer*>(this), Types()->Events);
  return events_.get();
}

HRESULT TAutoObject::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (points) *points = nullptr;
  return E_NOTIMPL;
}

HRESULT TAutoObject::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  if (!HasEvents() || !IsEqualIID(riid, Types()->Events)) return CONNECT_E_NOCONNECTION;
  try {
    *point = EventPoint();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  (*point)->AddRef();
  return S_OK;
}

void TAutoObject::FireEvent(DISPID event, std::span<const TVariant> arguments) {
  if (!events_) return;
  // A sink may release the object's last client reference from inside.
  AddRef();
  events_->Fire(event, arguments);
  Release();
}

HRESULT TAutoObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!names || !ids) return E_POINTER;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  // One name per request: members take no named arguments to look up.
  if (count != 1 || !names[0]) return DISP_E_UNKNOWNNAME;
  for (const TMemberInfo& member : Members()) {
    if (SameName(member.Name, names[0])) {
      ids[0] = member.DispId;
      return S_OK;
    }
  }
  return DISP_E_UNKNOWNNAME;
}

HRESULT TAutoObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO* exception, UINT*) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!params) return E_POINTER;
  const TMemberInfo* member = FindMember(id);
  if (!member) return DISP_E_MEMBERNOTFOUND;

  // Script engines read with METHOD|GET (VBScript) or GET alone (JScript) and
  // call with METHOD alone or METHOD|GET; a write by reference is a plain write.
  const bool write = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  const bool call = (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) != 0;
  if (write ? member->Kind != TMemberKind::Property : !call) return DISP_E_MEMBERNOTFOUND;

  // The only named argument taken is the one that marks a write's value.
  const bool marksValue = write && params->cNamedArgs == 1 && params->rgdispidNamedArgs &&
                          params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
  if (params->cNamedArgs != 0 && !marksValue) return DISP_E_NONAMEDARGS;
  const unsigned expected = write ? 1 : member->Kind == TMemberKind::Method ? member->ArgCount : 0;
  if (params->cArgs != expected || expected > kMaxMemberArguments) return DISP_E_BADPARAMCOUNT;
  if (params->cArgs != 0 && !params->rgvarg) return E_POINTER;

  // While a member runs, the thread may process messages and the client could
  // release its reference from there; this one keeps the object alive until
  // the member has returned.
  AddRef();
  const HRESULT hr = Run(*member, write, *params, result, exception);
  Release();
  return hr;
}

const TMemberInfo* TAutoObject::FindMember(DISPID id) const noexcept {
  for (const TMemberInfo& member : Members())
    if (member.DispId == id) return &member;
  return nullptr;
}

HRESULT TAutoObject::Run(const TMemberInfo& member, bool write, const DISPPARAMS& params, VARIANT* result,
                         EXCEPINFO* exception) {
  try {
    if (write) {
      Write(member, params.rgvarg[0]);
      return S_OK;
    }
    // DISPPARAMS holds the arguments last first.
    std::array<const VARIANT*, kMaxMemberArguments> arguments{};
    for (UINT i = 0; i < params.cArgs && i < kMaxMemberArguments; ++i) arguments[i] = &params.rgvarg[params.cArgs - 1 - i];
    TVariant value = Call(member, std::span<const VARIANT* const>(arguments.data(), params.cArgs));
    if (result) value.MoveTo(result);
    return S_OK;
  } catch (const Exception& e) {
    FillException(exception, e.Message());
  } catch (const std::bad_alloc&) {
    FillException(exception, "Out of memory");
  } catch (const std::exception& e) {
    FillException(exception, e.what());
  } catch (...) {
    FillException(exception, "Unexpected failure");
  }
  return DISP_E_EXCEPTION;
}

void TAutoObject::FillException(EXCEPINFO* exception, const std::string& message) const noexcept {
  if (!exception) return;
  *exception = EXCEPINFO{};
  exception->bstrSource = SysAllocString(ClassName());
  try {
    exception->bstrDescription = BstrFromAnsi(message);
  } catch (const std::bad_alloc&) {
    exception->bstrDescription = nullptr;
  }
  // Script engines take the error number from scode; wCode must then be 0.
  exception->scode = E_FAIL;
}

}  // namespace smtpqel
