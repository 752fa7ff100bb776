// TVariant: an owned automation VARIANT, for the values an automation object
// keeps and the results it hands back to the client: copies go through
// VariantCopy/VariantCopyInd and the value is released with VariantClear, so
// BSTRs, arrays and object references are owned and freed correctly.
#pragma once

#include <cstdint>
#include <string_view>

#include <windows.h>
#include <oleauto.h>

namespace smtpqel {

class TVariant {
 public:
  // Empty (VT_EMPTY).
  TVariant() noexcept { VariantInit(&value_); }
  ~TVariant() { VariantClear(&value_); }
  // Raise EVariantError ("Invalid variant operation") when the value cannot be copied.
  TVariant(const TVariant& other);
  TVariant& operator=(const TVariant& other);
  TVariant(TVariant&& other) noexcept;
  TVariant& operator=(TVariant&& other) noexcept;

  // Text (VT_BSTR) holding the ANSI text converted to wide characters.
  static TVariant Text(std::string_view ansi);
  // A 32-bit integer (VT_I4).
  static TVariant Integer(std::int32_t value) noexcept;
  // A Boolean (VT_BOOL) holding exactly the 16-bit value given.
  static TVariant Boolean(VARIANT_BOOL value) noexcept;

  // A copy of source; a by-reference value is copied as the value it refers
  // to. Raises EVariantError ("Invalid variant operation") when the value
  // cannot be copied (a reference to a reference, for instance).
  static TVariant CopyOf(const VARIANT& source);

  const VARIANT& Get() const noexcept { return value_; }
  VARTYPE Type() const noexcept { return value_.vt; }

  // Moves the value into a caller's VARIANT, whose previous content is
  // overwritten, not released (a result slot is not owned by the callee).
  void MoveTo(VARIANT* destination) noexcept;

 private:
  VARIANT value_;
};

}  // namespace smtpqel
