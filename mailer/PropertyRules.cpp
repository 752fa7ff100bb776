#include "mailer/PropertyRules.h"

#include "mailer/VariantRules.h"

namespace smtpqel {

void WriteTextProperty(TVariant& stored, const VARIANT& value) { stored = TVariant::CopyOf(value); }

void WriteEncoding(TVariant& stored, const VARIANT& value) {
  const bool uuencode = VarCompareWith(value, 1) == 0;
  stored = TVariant::Integer(uuencode ? kEncodingUU : kEncodingMIME);
}

void WritePriority(TVariant& stored, const VARIANT& value) {
  // A comparison that raises does so before anything is stored; an unordered
  // value (NaN) passes neither bound.
  const bool inRange = VarCompareWith(value, kLowestPriority) >= 0 && VarCompareWith(value, kHighestPriority) <= 0;
  if (inRange) stored = TVariant::CopyOf(value);
}

void WriteUrgent(std::int16_t& flag, const VARIANT& value) { flag = VarToBoolean(value) ? 1 : 0; }

TVariant ReadUrgent(std::int16_t flag) noexcept { return ReadFlag(flag != 0); }

void WriteFlag(bool& flag, const VARIANT& value) { flag = VarToBoolean(value); }

TVariant ReadFlag(bool flag) noexcept { return TVariant::Boolean(flag ? VARIANT_TRUE : VARIANT_FALSE); }

}  // namespace smtpqel
