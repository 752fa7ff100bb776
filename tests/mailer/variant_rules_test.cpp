// The conversions SendMail applies to stored values before they reach the
// component, and the sender entry it builds. These results are not visible
// through a property read, so they are checked on the rules themselves.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "DispatchCalls.h"
#include "mailer/Mailer.h"
#include "automation/VariantRules.h"

using mailer_test::Describe;
using mailer_test::Value;
using namespace smtpqel;

namespace {

// The conversion's result, or the message it failed with.
template <typename F>
std::string Outcome(F convert, const Value& value) {
  try {
    return "= " + std::to_string(convert(value.get()));
  } catch (const EVariantError& e) {
    return e.Message();
  }
}

}  // namespace

TEST(VarToInteger, KindsRoundingAndFailures) {
  const struct {
    Value value;
    std::string expected;
  } cases[] = {
      {Value::I4(-70000), "= -70000"},
      {Value::I2(-2), "= -2"},
      {Value::R8(2.5), "= 2"},  // halves go to the even neighbour
      {Value::R8(3.5), "= 4"},
      {Value::R8(-2.5), "= -2"},
      {Value::R8(2.4999), "= 2"},
      {Value::R8(2.5001), "= 3"},
      {Value::Currency(25000), "= 2"},   // 2.5
      {Value::Currency(35000), "= 4"},   // 3.5
      {Value::Currency(-35000), "= -4"},
      {Value::Currency(15001), "= 2"},
      {Value::Bool(true), "= -1"},
      {Value::Empty(), "= 0"},
      {Value::Text(L"3"), "= 3"},
      {Value::ByRef(Value::I2(5)), "= 5"},
      {Value::ByRef(Value::Text(L"4")), "= 4"},
      {Value::Null(), kInvalidVariantTypeConversion},
      {Value::Text(L"three"), kInvalidVariantTypeConversion},
      {Value::R8(3e9), kInvalidVariantTypeConversion},
      {Value::R8(std::numeric_limits<double>::quiet_NaN()), kInvalidVariantTypeConversion},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Outcome(VarToInteger, c.value), c.expected) << Describe(c.value.get());
}

TEST(VarToInteger, BytesAreZeroExtended) {
  VARIANT byte;
  byte.vt = VT_UI1;
  byte.bVal = 0xFF;
  EXPECT_EQ(VarToInteger(byte), 255);
}

TEST(VarToText, KindsAndFailures) {
  const struct {
    Value value;
    std::optional<std::string> expected;  // none: fails with a conversion error
  } cases[] = {
      {Value::Text(L"a|b"), "a|b"},
      {Value::Text(L"caf\u00e9"), "caf\xe9"},  // ANSI code page 1252
      {Value::Empty(), ""},
      {Value::I2(7), "7"},
      {Value::R8(1.5), "1.5"},  // under the pinned en-US locale
      {Value::ByRef(Value::Text(L"by ref")), "by ref"},
      {Value::Null(), std::nullopt},
      {Value::ByRef(Value::Null()), std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.expected) {
      EXPECT_EQ(VarToText(c.value.get()), *c.expected) << Describe(c.value.get());
    } else {
      try {
        VarToText(c.value.get());
        ADD_FAILURE() << Describe(c.value.get()) << " converted";
      } catch (const EVariantError& e) {
        EXPECT_EQ(e.Message(), kInvalidVariantTypeConversion);
      }
    }
  }
}

TEST(VarToText, TextWithEmbeddedZeroKeepsItsLength) {
  VARIANT text;
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocStringLen(L"a\0b", 3);
  EXPECT_EQ(VarToText(text), std::string("a\0b", 3));
  VariantClear(&text);
}

TEST(JoinAddress, NameAndAddressCombinations) {
  EXPECT_EQ(JoinAddress("", ""), "");
  EXPECT_EQ(JoinAddress("Sales", ""), "Sales");
  EXPECT_EQ(JoinAddress("", "box"), "|box");
  EXPECT_EQ(JoinAddress("Sales", "box"), "Sales|box");
}
