// Calling an automation object the way script engines do: real VARIANT
// arguments (by value or by reference), the kinds of call they use, and the
// exception report taken apart for checking.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <windows.h>
#include <oleauto.h>

#include "ServerLibrary.h"

namespace mailer_test {

// One argument: a VARIANT that owns what it holds, passed by value or, as a
// VBScript variable is, by reference (VT_BYREF | VT_VARIANT).
class Value {
 public:
  static Value Empty();
  static Value Null();
  static Value I2(short v);
  static Value I4(long v);
  static Value R8(double v);
  static Value Currency(long long tenThousandths);
  static Value Date(double v);
  static Value Bool(bool v);
  static Value Text(const wchar_t* v);
  // An object reference (AddRef'ed).
  static Value Object(IDispatch* object);
  // The same value, handed over as a reference to it.
  static Value ByRef(const Value& inner);

  const VARIANT& get() const { return byRef_ ? outer_ : *held_; }

 private:
  Value();
  std::shared_ptr<VARIANT> held_;
  VARIANT outer_{};
  bool byRef_ = false;
};

// A short readable form: "I4 1", "Text 'a'", "Bool -1", "Empty", "Null".
std::string Describe(const VARIANT& v);

struct Outcome {
  HRESULT Result = E_FAIL;
  std::string Value;          // Describe() of the result variant
  std::string Source;         // of the exception report
  std::string Description;
  SCODE Code = 0;
  WORD WCode = 0;
};

DISPID IdOf(IDispatch* object, const wchar_t* name);
// Invoke with the arguments first-first; for writes, named marks the value
// with DISPID_PROPERTYPUT as script engines do.
Outcome Invoke(IDispatch* object, DISPID id, WORD flags, const std::vector<Value>& arguments = {},
               bool named = false);
// A property read as VBScript does it (METHOD|GET).
Outcome Read(IDispatch* object, const wchar_t* name);
// A property write as VBScript does it (PUT, value marked by DISPID_PROPERTYPUT).
Outcome Write(IDispatch* object, const wchar_t* name, const Value& value);
// A method call as VBScript does it when it uses the result (METHOD|GET).
Outcome CallMethod(IDispatch* object, const wchar_t* name, const std::vector<Value>& arguments = {});

// A new mailer object with a server, a sender and a recipient set.
Ref<IDispatch> MailerFor(const std::wstring& server);

}  // namespace mailer_test
