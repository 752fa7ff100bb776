// Calls on a mailer object with raw VARIANTs, the way a script engine makes
// them (a write is PUT with the value marked by DISPID_PROPERTYPUT; a read and
// a call are METHOD|GET), without test-framework checks so that any thread
// may use them.
#pragma once

#include <string>

#include <windows.h>
#include <oleauto.h>

namespace mailer_stress {

struct CallResult {
  HRESULT Result = E_FAIL;
  VARTYPE Type = VT_EMPTY;      // of the result variant
  bool True = false;            // a Boolean result that is true
  std::wstring Text;            // a text result
  std::wstring Source, Description;
  SCODE Code = 0;
};

DISPID IdOf(IDispatch* object, const wchar_t* name);
CallResult Put(IDispatch* object, const wchar_t* name, const VARIANT& value);
CallResult PutText(IDispatch* object, const wchar_t* name, const std::wstring& text);
CallResult Call(IDispatch* object, const wchar_t* name, const VARIANT* argument = nullptr);
// SendMail's result and LastError read right after.
struct SendResult {
  HRESULT Result = E_FAIL;
  VARTYPE Type = VT_EMPTY;
  bool Sent = false;
  std::wstring LastError;
};
SendResult SendMail(IDispatch* object);

// Narrow form of wide text for messages (non-ASCII as '?').
std::string Narrow(const std::wstring& text);

}  // namespace mailer_stress
