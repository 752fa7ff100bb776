// The conversion and comparison rules by which an automation object reads the
// values it keeps and judges property writes. Each rule first follows a
// by-reference argument to the value it refers to. Conversions that no rule
// settles go through VariantChangeTypeEx under the user's default locale; what
// it refuses fails with "Invalid variant type conversion".
#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include <windows.h>
#include <oleauto.h>

#include "platform/Exception.h"

namespace smtpqel {

inline constexpr const char* kInvalidVariantOperation = "Invalid variant operation";
inline constexpr const char* kInvalidVariantTypeConversion = "Invalid variant type conversion";

// A variant that cannot be copied, compared or converted.
class EVariantError : public Exception {
 public:
  using Exception::Exception;
};

// Text unchanged, Empty as empty text, Null fails, anything else converted
// (an object gives the text of its default value).
std::string VarToText(const VARIANT& value);
// The same conversions, as the UTF-16 text itself (no code page involved).
std::wstring VarToWide(const VARIANT& value);

// 32-bit integers unchanged, 16-bit sign-extended, bytes zero-extended; single,
// double and currency rounded to the nearest integer, halves to the even
// neighbour; anything else converted (numeric text parsed, true is -1, Empty 0;
// Null and other text fail). Values outside the 32-bit range fail.
std::int32_t VarToInteger(const VARIANT& value);

// A Boolean as it is, anything else converted (zero false, other numbers
// true, Empty false, Null fails); any non-zero Boolean counts as true.
bool VarToBoolean(const VARIANT& value);

// How value compares with an integer constant: Null is less and never equal;
// integers, bytes and Booleans (true as -1) compare as integers; single,
// double, date and text as floating-point numbers (text converted first,
// "Invalid variant type conversion" when not numeric; NaN is unordered);
// currency as a number. Empty, objects, error values and every other kind fail
// with "Invalid variant operation".
std::partial_ordering VarCompareWith(const VARIANT& value, std::int32_t constant);

}  // namespace smtpqel
