// TAutoObject: the base of an automation object, a small framework on plain
// COM. It holds the reference count, counts the object as live for the
// library, and implements IDispatch over a table of named members that the
// derived class supplies: names matched without regard to letter case, one
// name per lookup, and an exception report for any failure that leaves a
// member. A class that describes itself with a type library (Types) also
// answers its dispinterface, GetTypeInfo, IProvideClassInfo and, when it has a
// source dispinterface, IConnectionPointContainer with one connection point.
// Objects are apartment-threaded: every call, and every event, is on the
// thread that created the object.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <windows.h>
#include <oleauto.h>
#include <ocidl.h>

#include "automation/ConnectionPoint.h"
#include "automation/TypeLibrary.h"
#include "automation/Unknown.h"
#include "automation/Variant.h"

namespace smtpqel {

// How a member may be called.
enum class TMemberKind : std::uint8_t {
  Method,            // called (METHOD or GET), with ArgCount arguments
  Property,          // read (METHOD or GET) without arguments, written (PUT or PUTREF) with one
  ReadOnlyProperty,  // read only; a write gives DISP_E_MEMBERNOTFOUND
};

// The most arguments a method may take; a member declared with more is never
// called (DISP_E_BADPARAMCOUNT).
inline constexpr unsigned kMaxMemberArguments = 2;

struct TMemberInfo {
  const wchar_t* Name;
  DISPID DispId;
  TMemberKind Kind;
  unsigned ArgCount;  // of a method, at most kMaxMemberArguments; property reads take none, writes one
};

class TAutoObject : public TUnknown<IDispatch, IID_IDispatch>,
                    public IProvideClassInfo,
                    public IConnectionPointContainer {
 public:
  // IUnknown, shared by every interface of the object.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return TUnknown::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return TUnknown::Release(); }

  // IDispatch. Without Types: no type information (count 0, E_NOTIMPL).
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

  // IProvideClassInfo: the coclass.
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override;

  // IConnectionPointContainer: the connection point of the events interface.
  // EnumConnectionPoints is not offered (E_NOTIMPL).
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

 protected:
  // Reference count 1 (the creator's); the object counts as live from here.
  TAutoObject() noexcept;
  // Stops counting the object as live.
  ~TAutoObject() override;

  // The members the object offers.
  virtual std::span<const TMemberInfo> Members() const noexcept = 0;
  // The exception report's source.
  virtual const wchar_t* ClassName() const noexcept = 0;
  // The class's type library entries; null for a class without one.
  virtual const TClassTypes* Types() const noexcept { return nullptr; }
  // Calls a method or reads a property; arguments are the caller's own
  // variants (possibly by reference), first argument first. Failures raise.
  virtual TVariant Call(const TMemberInfo& member, std::span<const VARIANT* const> arguments) = 0;
  // Writes a property; value is the caller's own variant. Failures raise.
  virtual void Write(const TMemberInfo& member, const VARIANT& value) = 0;

  // Whether a sink is advised for the events.
  bool HasEventSinks() const noexcept { return events_ && events_->HasSinks(); }
  // Fires an event of the source dispinterface on this thread; does nothing
  // without sinks.
  void FireEvent(DISPID event, std::span<const TVariant> arguments);

 private:
  const TMemberInfo* FindMember(DISPID id) const noexcept;
  HRESULT Run(const TMemberInfo& member, bool write, const DISPPARAMS& params, VARIANT* result,
              EXCEPINFO* exception);
  void FillException(EXCEPINFO* exception, const std::string& message) const noexcept;
  bool HasEvents() const noexcept;
  TConnectionPoint* EventPoint();

  ITypeInfo* dispatchInfo_ = nullptr;        // loaded at the first GetTypeInfo
  std::unique_ptr<TConnectionPoint> events_;  // made at the first FindConnectionPoint
};

}  // namespace smtpqel
