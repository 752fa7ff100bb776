/*
 * Drives the mailer by name through IDispatch and copies what comes back into plain C++ results.
 * The calls all end in Invoke, which frees the returned strings and result itself, so its callers
 * have nothing to release.
 */
#include "MailerCalls.h"

namespace mailer_stress {
namespace {

CallResult Invoke(IDispatch* object, DISPID id, WORD flags, const VARIANT* argument, bool put) {
  VARIANT argumentCopy;  // shallow: the caller keeps ownership
  if (argument) argumentCopy = *argument;
  // A property put must pass its value as an argument named DISPID_PROPERTYPUT; other calls pass
  // none by name.
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{argument ? &argumentCopy : nullptr, put ? &putId : nullptr, argument ? 1u : 0u, put ? 1u : 0u};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO report{};
  UINT argError = 0;
  CallResult outcome;
  outcome.Result = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &report, &argError);
  outcome.Type = result.vt;
  if (result.vt == VT_BOOL) outcome.True = result.boolVal != VARIANT_FALSE;
  // Taking the length from the BSTR keeps embedded zeros.
  if (result.vt == VT_BSTR && result.bstrVal) outcome.Text.assign(result.bstrVal, SysStringLen(result.bstrVal));
  if (report.bstrSource) outcome.Source = report.bstrSource;
  if (report.bstrDescription) outcome.Description = report.bstrDescription;
  outcome.Code = report.scode;
  // The caller owns the strings in EXCEPINFO; SysFreeString accepts the null ones.
  SysFreeString(report.bstrSource);
  SysFreeString(report.bstrDescription);
  SysFreeString(report.bstrHelpFile);
  VariantClear(&result);
  return outcome;
}

}  // namespace

DISPID IdOf(IDispatch* object, const wchar_t* name) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  return id;
}

CallResult Put(IDispatch* object, const wchar_t* name, const VARIANT& value) {
  return Invoke(object, IdOf(object, name), DISPATCH_PROPERTYPUT, &value, true);
}

CallResult PutText(IDispatch* object, const wchar_t* name, const std::wstring& text) {
  VARIANT value;
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  CallResult outcome = Put(object, name, value);
  // Invoke works on a shallow copy, so the string is still owned, and freed, here.
  VariantClear(&value);
  return outcome;
}

CallResult Call(IDispatch* object, const wchar_t* name, const VARIANT* argument) {
  // With both flags the same function serves methods and property reads, as SendMail does below.
  return Invoke(object, IdOf(object, name), DISPATCH_METHOD | DISPATCH_PROPERTYGET, argument, false);
}

SendResult SendMail(IDispatch* object) {
  const CallResult sent = Call(object, L"SendMail");
  SendResult outcome;
  outcome.Result = sent.Result;
  outcome.Type = sent.Type;
  outcome.Sent = sent.True;
  outcome.LastError = Call(object, L"LastError").Text;
  return outcome;
}

std::string Narrow(const std::wstring& text) {
  std::string result;
  // Zero and anything beyond ASCII become '?', so fault texts stay printable as plain char
  // strings.
  for (wchar_t c : text) result += (c > 0 && c < 128) ? static_cast<char>(c) : '?';
  return result;
}

}  // namespace mailer_stress
