#include "automation/Variant.h"

#include <new>

#include "automation/AnsiText.h"
#include "automation/VariantRules.h"

namespace smtpqel {

TVariant::TVariant(const TVariant& other) : TVariant() {
  if (FAILED(VariantCopy(&value_, const_cast<VARIANT*>(&other.value_)))) throw EVariantError(kInvalidVariantOperation);
}

TVariant& TVariant::operator=(const TVariant& other) {
  if (this != &other) *this = TVariant(other);
  return *this;
}

TVariant::TVariant(TVariant&& other) noexcept : value_(other.value_) { VariantInit(&other.value_); }

TVariant& TVariant::operator=(TVariant&& other) noexcept {
  if (this != &other) {
    VariantClear(&value_);
    value_ = other.value_;
    VariantInit(&other.value_);
  }
  return *this;
}

TVariant TVariant::Text(std::string_view ansi) {
  TVariant result;
  result.value_.bstrVal = BstrFromAnsi(ansi);
  result.value_.vt = VT_BSTR;
  return result;
}

TVariant TVariant::Integer(std::int32_t value) noexcept {
  TVariant result;
  result.value_.vt = VT_I4;
  result.value_.lVal = value;
  return result;
}

TVariant TVariant::Boolean(VARIANT_BOOL value) noexcept {
  TVariant result;
  result.value_.vt = VT_BOOL;
  result.value_.boolVal = value;
  return result;
}

TVariant TVariant::CopyOf(const VARIANT& source) {
  TVariant result;
  // VariantCopyInd takes a non-const source but does not change it.
  const HRESULT hr = VariantCopyInd(&result.value_, const_cast<VARIANT*>(&source));
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  if (FAILED(hr)) throw EVariantError(kInvalidVariantOperation);
  return result;
}

void TVariant::MoveTo(VARIANT* destination) noexcept {
  *destination = value_;
  VariantInit(&value_);
}

}  // namespace smtpqel
