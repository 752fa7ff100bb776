// The type library a class describes itself with: which library (embedded as
// resource 1 of the file this code is loaded from), its version, the
// dispinterface the class's objects answer and the events they fire. Objects
// load their type information from that resource, so what IDispatch and
// IProvideClassInfo report is exactly what was registered.
#pragma once

#include <string>

#include <windows.h>
#include <oleauto.h>

namespace smtpqel {

struct TClassTypes {
  GUID Library;
  WORD MajorVersion;
  WORD MinorVersion;
  CLSID Class;   // the coclass
  IID Dispatch;  // the dispinterface the objects answer through IDispatch
  IID Events;    // the source dispinterface; GUID_NULL when the class fires none
};

// The full path of the file this code was loaded from, in wide characters.
std::wstring LibraryPathWide();

// The type library embedded in that file; the caller owns the reference.
HRESULT LoadOwnTypeLibrary(ITypeLib** library);
// The type information of one type (interface or coclass) in it.
HRESULT LoadOwnTypeInfo(REFGUID type, ITypeInfo** info);

}  // namespace smtpqel
