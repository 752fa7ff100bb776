#include "automation/VariantRules.h"

#include <cmath>
#include <limits>
#include <new>

#include "automation/AnsiText.h"
#include "automation/Variant.h"

namespace smtpqel {
namespace {

[[noreturn]] void FailConversion() { throw EVariantError(kInvalidVariantTypeConversion); }

// The value itself, or a copy of what a by-reference value refers to.
class Dereferenced {
 public:
  explicit Dereferenced(const VARIANT& value)
      : copy_((value.vt & VT_BYREF) ? TVariant::CopyOf(value) : TVariant()),
        value_((value.vt & VT_BYREF) ? copy_.Get() : value) {}
  const VARIANT& operator*() const noexcept { return value_; }
  const VARIANT* operator->() const noexcept { return &value_; }

 private:
  TVariant copy_;
  const VARIANT& value_;
};

// The platform's conversion under the user's default locale, no flags.
TVariant ChangeType(const VARIANT& value, VARTYPE type) {
  VARIANT converted;
  VariantInit(&converted);
  const HRESULT hr = VariantChangeTypeEx(&converted, const_cast<VARIANT*>(&value), LOCALE_USER_DEFAULT, 0, type);
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  if (FAILED(hr)) FailConversion();
  TVariant result = TVariant::CopyOf(converted);
  VariantClear(&converted);
  return result;
}

std::int32_t CheckedInt32(double rounded) {
  if (!(rounded >= std::numeric_limits<std::int32_t>::min() && rounded <= std::numeric_limits<std::int32_t>::max()))
    FailConversion();  // also NaN and infinities
  return static_cast<std::int32_t>(rounded);
}

// Nearest integer, a half to the even neighbour.
std::int32_t RoundHalfEven(double value) {
  double whole = std::floor(value);
  const double fraction = value - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return CheckedInt32(whole);
}

// Currency is a 64-bit count of ten-thousandths.
std::int32_t RoundHalfEven(CY currency) {
  constexpr std::int64_t kScale = 10000;
  std::int64_t whole = currency.int64 / kScale;
  const std::int64_t rest = currency.int64 % kScale;  // same sign as the value
  const std::int64_t away = currency.int64 < 0 ? -1 : 1;
  const std::int64_t twice = 2 * (rest < 0 ? -rest : rest);
  if (twice > kScale || (twice == kScale && whole % 2 != 0)) whole += away;
  return CheckedInt32(static_cast<double>(whole));
}

}  // namespace

std::string VarToText(const VARIANT& argument) {
  const Dereferenced value(argument);
  switch (value->vt) {
    case VT_BSTR: return AnsiFromBstr(value->bstrVal);
    case VT_EMPTY: return {};
    case VT_NULL: FailConversion();
    default: return AnsiFromBstr(ChangeType(*value, VT_BSTR).Get().bstrVal);
  }
}

std::wstring VarToWide(const VARIANT& argument) {
  const Dereferenced value(argument);
  const auto wide = [](BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); };
  switch (value->vt) {
    case VT_BSTR: return wide(value->bstrVal);
    case VT_EMPTY: return {};
    case VT_NULL: FailConversion();
    default: return wide(ChangeType(*value, VT_BSTR).Get().bstrVal);
  }
}

std::int32_t VarToInteger(const VARIANT& argument) {
  const Dereferenced value(argument);
  switch (value->vt) {
    case VT_I4: return value->lVal;
    case VT_I2: return value->iVal;
    case VT_UI1: return value->bVal;
    case VT_R4: return RoundHalfEven(static_cast<double>(value->fltVal));
    case VT_R8: return RoundHalfEven(value->dblVal);
    case VT_CY: return RoundHalfEven(value->cyVal);
    default: return ChangeType(*value, VT_I4).Get().lVal;
  }
}

bool VarToBoolean(const VARIANT& argument) {
  const Dereferenced value(argument);
  if (value->vt == VT_BOOL) return value->boolVal != 0;
  return ChangeType(*value, VT_BOOL).Get().boolVal != 0;
}

std::partial_ordering VarCompareWith(const VARIANT& argument, std::int32_t constant) {
  const Dereferenced value(argument);
  const std::int64_t wide_constant = constant;
  switch (value->vt) {
    case VT_NULL: return std::partial_ordering::less;
    case VT_I4: return std::int64_t{value->lVal} <=> wide_constant;
    case VT_I2: return std::int64_t{value->iVal} <=> wide_constant;
    case VT_UI1: return std::int64_t{value->bVal} <=> wide_constant;
    case VT_BOOL: return std::int64_t{value->boolVal ? -1 : 0} <=> wide_constant;
    case VT_R4: return static_cast<double>(value->fltVal) <=> static_cast<double>(constant);
    case VT_R8: return value->dblVal <=> static_cast<double>(constant);
    case VT_DATE: return value->date <=> static_cast<double>(constant);
    case VT_BSTR: return ChangeType(*value, VT_R8).Get().dblVal <=> static_cast<double>(constant);
    case VT_CY: return value->cyVal.int64 <=> wide_constant * 10000;
    default: throw EVariantError(kInvalidVariantOperation);
  }
}

}  // namespace smtpqel
