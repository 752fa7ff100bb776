/*
 * Builds VARIANT arguments, makes IDispatch calls with them and turns the answers into plain
 * strings that tests can compare. A call by name goes through IdOf and then Invoke, which reverses
 * the arguments and copies the result and the exception report into an Outcome before freeing
 * them. Read, Write and CallMethod differ in the flags and arguments they hand to Invoke. The
 * Values keep ownership of their contents, so they must outlive the call.
 */
#include "DispatchCalls.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace mailer_test {
namespace {

std::string Narrow(const wchar_t* text, UINT length) {
  std::string result;
  // Characters from 128 up become '?', so a surrogate pair shows as two of them.
  for (UINT i = 0; i < length; ++i) result += text[i] < 128 ? static_cast<char>(text[i]) : '?';
  return result;
}

// A null BSTR counts as an empty string. SysStringLen gives the stored length, so embedded NULs
// are kept.
std::string Narrow(BSTR text) { return text ? Narrow(text, SysStringLen(text)) : std::string(); }

}  // namespace

// Copies of a Value share one VARIANT; the deleter clears it once, when the last copy goes.
Value::Value() : held_(new VARIANT, [](VARIANT* v) { VariantClear(v); delete v; }) { VariantInit(held_.get()); }

Value Value::Empty() { return Value(); }

Value Value::Null() {
  Value v;
  v.held_->vt = VT_NULL;
  return v;
}

Value Value::I2(short n) {
  Value v;
  v.held_->vt = VT_I2;
  v.held_->iVal = n;
  return v;
}

Value Value::I4(long n) {
  Value v;
  v.held_->vt = VT_I4;
  v.held_->lVal = n;
  return v;
}

Value Value::R8(double d) {
  Value v;
  v.held_->vt = VT_R8;
  v.held_->dblVal = d;
  return v;
}

Value Value::Currency(long long tenThousandths) {
  Value v;
  v.held_->vt = VT_CY;
  // CY is scaled by 10000, so 12345 here means 1.2345.
  v.held_->cyVal.int64 = tenThousandths;
  return v;
}

Value Value::Date(double d) {
  Value v;
  v.held_->vt = VT_DATE;
  v.held_->date = d;
  return v;
}

Value Value::Bool(bool b) {
  Value v;
  v.held_->vt = VT_BOOL;
  v.held_->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

Value Value::Text(const wchar_t* s) {
  Value v;
  v.held_->vt = VT_BSTR;
  v.held_->bstrVal = SysAllocString(s);
  return v;
}

Value Value::Object(IDispatch* object) {
  Value v;
  // Balances the Release that VariantClear makes later.
  object->AddRef();
  v.held_->vt = VT_DISPATCH;
  v.held_->pdispVal = object;
  return v;
}

Value Value::ByRef(const Value& inner) {
  // The copy shares held_ with inner, so the pointer in outer_ stays valid even after inner is
  // gone. outer_ owns nothing and is not cleared.
  Value v = inner;
  v.byRef_ = true;
  v.outer_.vt = VT_BYREF | VT_VARIANT;
  v.outer_.pvarVal = v.held_.get();
  return v;
}

std::string Describe(const VARIANT& v) {
  char number[64];
  switch (v.vt) {
    case VT_EMPTY: return "Empty";
    case VT_NULL: return "Null";
    case VT_I2: return "I2 " + std::to_string(v.iVal);
    case VT_I4: return "I4 " + std::to_string(v.lVal);
    case VT_R8: std::snprintf(number, sizeof number, "R8 %g", v.dblVal); return number;
    case VT_CY: return "Currency " + std::to_string(v.cyVal.int64);
    case VT_DATE: std::snprintf(number, sizeof number, "Date %g", v.date); return number;
    // The raw number is printed, so a Boolean holding 1 can be told from the standard -1.
    case VT_BOOL: return "Bool " + std::to_string(v.boolVal);
    case VT_BSTR: return "Text '" + Narrow(v.bstrVal) + "'";
    case VT_DISPATCH: return "Object";
    case VT_BYREF | VT_VARIANT: return "ByRef " + Describe(*v.pvarVal);
    default: return "vt " + std::to_string(v.vt);
  }
}

DISPID IdOf(IDispatch* object, const wchar_t* name) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  // The HRESULT is dropped; a name the object does not know is expected to leave DISPID_UNKNOWN in
  // id.
  object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  return id;
}

Outcome Invoke(IDispatch* object, DISPID id, WORD flags, const std::vector<Value>& arguments, bool named) {
  std::vector<VARIANT> args;  // shallow copies: the Values keep ownership
  // DISPPARAMS wants the last argument first: {a, b} is passed as b, a.
  for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) args.push_back(it->get());
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{args.data(), named ? &putId : nullptr, static_cast<UINT>(args.size()), named ? 1u : 0u};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO report{};
  UINT argError = 0;
  Outcome outcome;
  outcome.Result = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &report, &argError);
  outcome.Value = Describe(result);
  outcome.Source = Narrow(report.bstrSource);
  outcome.Description = Narrow(report.bstrDescription);
  outcome.Code = report.scode;
  outcome.WCode = report.wCode;
  // The caller owns the report's strings; SysFreeString accepts null for those not filled.
  SysFreeString(report.bstrSource);
  SysFreeString(report.bstrDescription);
  SysFreeString(report.bstrHelpFile);
  VariantClear(&result);
  return outcome;
}

Outcome Read(IDispatch* object, const wchar_t* name) {
  return Invoke(object, IdOf(object, name), DISPATCH_METHOD | DISPATCH_PROPERTYGET);
}

Outcome Write(IDispatch* object, const wchar_t* name, const Value& value) {
  return Invoke(object, IdOf(object, name), DISPATCH_PROPERTYPUT, {value}, true);
}

Outcome CallMethod(IDispatch* object, const wchar_t* name, const std::vector<Value>& arguments) {
  return Invoke(object, IdOf(object, name), DISPATCH_METHOD | DISPATCH_PROPERTYGET, arguments);
}

Ref<IDispatch> MailerFor(const std::wstring& server) {
  Ref<IDispatch> mailer = NewMailer();
  EXPECT_EQ(Write(mailer.get(), L"RemoteHost", Value::Text(server.c_str())).Result, S_OK);
  EXPECT_EQ(Write(mailer.get(), L"FromAddress", Value::Text(L"a@sender.test")).Result, S_OK);
  EXPECT_EQ(Write(mailer.get(), L"Recipient", Value::Text(L"b@rcpt.test")).Result, S_OK);
  return mailer;
}

}  // namespace mailer_test
