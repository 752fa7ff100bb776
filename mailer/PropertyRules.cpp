/*
 * Judges the values scripts assign to properties and converts them to the form the mailer keeps.
 * The write functions work out and check the new value first and store it last, so a refusal
 * leaves the old one standing. Choices given as words pass through LowerAsciiChoice, which makes
 * case irrelevant and the stored spelling uniform. ChooseMessageCharSet is applied later, at a
 * send or save, and relies on that lower-case spelling.
 */
#include "mailer/PropertyRules.h"

#include <array>
#include <string>
#include <utility>

#include "mailer/UnicodeText.h"
#include "automation/VariantRules.h"
#include "oauth/OAuthSettings.h"
#include "platform/Exception.h"
#include "smtp/CertificateFingerprint.h"
#include "smtp/DeliveryOptions.h"
#include "smtp/HeloName.h"

namespace smtpqel {

void WriteTextProperty(TVariant& stored, const VARIANT& value) { stored = TVariant::CopyOf(value); }

// A value equal to 1 selects uuencode and anything else that can be compared means MIME, so 2 is
// no error. The script reads back the constant and not what it wrote.
void WriteEncoding(TVariant& stored, const VARIANT& value) {
  const bool uuencode = VarCompareWith(value, 1) == 0;
  stored = TVariant::Integer(uuencode ? kEncodingUU : kEncodingMIME);
}

void WritePriority(TVariant& stored, const VARIANT& value) {
  // A comparison that raises does so before anything is stored; an unordered
  // value (NaN) passes neither bound.
  const bool inRange = VarCompareWith(value, kLowestPriority) >= 0 && VarCompareWith(value, kHighestPriority) <= 0;
  // A value out of range is ignored without an error: after 2, writing 9 leaves 2. What is stored
  // is the value itself, so a fraction such as 2.5 is kept and turned into an integer only at a
  // send.
  if (inRange) stored = TVariant::CopyOf(value);
}

namespace {

// The value as ASCII text in lower case; raises refusal for what cannot
// become text or holds characters beyond ASCII.
std::string LowerAsciiChoice(const VARIANT& value, const char* refusal) {
  std::wstring text;
  try {
    text = VarToWide(value);
  } catch (const EVariantError&) {
    throw Exception(refusal);
  }
  std::string lower;
  for (const wchar_t c : text) {
    // Refused instead of passed on, so the cast below never cuts a character short.
    if (c >= 0x80) throw Exception(refusal);
    lower += static_cast<char>(c >= L'A' && c <= L'Z' ? c + 32 : c);
  }
  return lower;
}

}  // namespace

void WriteDsnNotify(TVariant& stored, const VARIANT& value) {
  const std::string lower = LowerAsciiChoice(value, kDsnNotifyRefused);
  if (!ValidDsnNotify(lower)) throw Exception(kDsnNotifyRefused);
  stored = TVariant::Text(lower);
}

void WriteDsnReturn(TVariant& stored, const VARIANT& value) {
  const std::string lower = LowerAsciiChoice(value, kDsnReturnRefused);
  if (!ValidDsnReturn(lower)) throw Exception(kDsnReturnRefused);
  stored = TVariant::Text(lower);
}

void WriteCertificateFingerprint(TVariant& stored, const VARIANT& value) {
  const std::string refusal = std::string("CertificateFingerprint must be empty or ") + kFingerprintForm;
  const std::string text = LowerAsciiChoice(value, refusal.c_str());
  if (!text.empty() && !ParseCertificateFingerprint(text)) throw Exception(refusal);
  // The lower-case copy serves the check only; what is kept is the text in the script's own
  // spelling.
  stored = TVariant::Text(VarToText(value));
}

void WriteHeloName(TVariant& stored, const VARIANT& value) {
  const std::string name = VarToText(value);
  // Empty text skips the check, which makes it the way to return to the default name.
  if (!name.empty()) {
    if (const std::string problem = HeloNameProblem(name); !problem.empty()) throw Exception("HeloName: " + problem);
  }
  stored = TVariant::Text(name);
}

void WriteOAuthProvider(TVariant& stored, const VARIANT& value) {
  const std::string lower = LowerAsciiChoice(value, kOAuthProviderRefused);
  if (!OAuthProviderFromName(lower)) throw Exception(kOAuthProviderRefused);
  stored = TVariant::Text(lower);
}

void WriteCharSet(TVariant& stored, const VARIANT& value) {
  const std::string lower = LowerAsciiChoice(value, kCharSetRefused);
  for (const char* choice : kCharSetChoices) {
    if (lower == choice) {
      stored = TVariant::Text(lower);
      return;
    }
  }
  throw Exception(kCharSetRefused);
}

// ISO-8859-1 is used only on request and only if every text fits. For "auto", plain ASCII gives
// us-ascii and a single "é" gives UTF-8; "utf-8" holds even for pure ASCII.
TCharSet ChooseMessageCharSet(std::string_view choice, std::span<const std::wstring> texts) noexcept {
  const auto every = [&texts](auto test) {
    for (const std::wstring& text : texts) {
      if (!test(text)) return false;
    }
    return true;
  };
  const bool ascii = every([](const std::wstring& text) { return IsAsciiText(text); });
  const bool latin1 = every([](const std::wstring& text) {
    for (const wchar_t c : text) {
      // UTF-16 surrogates lie far above 0xFF, so characters written as pairs fail here too.
      if (static_cast<unsigned>(c) > 0xFF) return false;
    }
    return true;
  });
  if (choice == "iso-8859-1" && latin1) return csISO8859;
  if (choice == "utf-8" || !ascii) return csUTF8;
  return csUSASCII;
}

std::int32_t TimeoutOf(const VARIANT& value) {
  std::int32_t seconds = 0;
  try {
    seconds = VarToInteger(value);
    // The integer rounds 2.5 to 2: only a value equal to its integer is whole.
    if (VarCompareWith(value, seconds) != 0) throw Exception(kTimeoutRefused);
  } catch (const EVariantError&) {
    throw Exception(kTimeoutRefused);
  }
  // Zero and negative numbers are refused, which CopyOAuthIntoComponent relies on when it casts
  // the timeout to unsigned.
  if (seconds <= 0) throw Exception(kTimeoutRefused);
  return seconds;
}

void WriteUrgent(std::int16_t& flag, const VARIANT& value) { flag = VarToBoolean(value) ? 1 : 0; }

TVariant ReadUrgent(std::int16_t flag) noexcept { return ReadFlag(flag != 0); }

void WriteFlag(bool& flag, const VARIANT& value) { flag = VarToBoolean(value); }

TVariant ReadFlag(bool flag) noexcept { return TVariant::Boolean(flag ? VARIANT_TRUE : VARIANT_FALSE); }

namespace {

// One table for both directions, so a name SecurityOf accepts is the name SecurityName reads back.
constexpr std::array<std::pair<std::string_view, TSecurity>, 4> kSecurityNames{{
    {"auto", tsAuto}, {"none", tsNone}, {"starttls", tsStartTLS}, {"tls", tsImplicitTLS}}};

}  // namespace

TSecurity SecurityOf(const VARIANT& value) {
  std::string text = VarToText(value);
  // Only the letters A to Z are folded, so "StartTLS" matches "starttls"; surrounding blanks are
  // not removed and lead to a refusal.
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [name, security] : kSecurityNames) {
    if (text == name) return security;
  }
  throw Exception("Security must be auto, none, starttls or tls");
}

std::string_view SecurityName(TSecurity security) noexcept {
  for (const auto& [name, value] : kSecurityNames) {
    if (value == security) return name;
  }
  return "auto";
}

}  // namespace smtpqel
