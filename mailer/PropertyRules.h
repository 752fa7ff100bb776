// How the mailer object's property writes judge and store a value, and how
// Urgent reads back. The nine text properties store what they are given;
// Encoding, Priority and Urgent compare or convert first (rules in
// VariantRules.h). A write that raises leaves the stored value as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <string_view>

#include "automation/Variant.h"
#include "message/MessageTypes.h"
#include "smtp/Security.h"

namespace smtpqel {

// Encoding codes as stored and as the component takes them (etUU, etMIME).
inline constexpr std::int32_t kEncodingUU = 0;
inline constexpr std::int32_t kEncodingMIME = 1;
inline constexpr std::int32_t kLowestPriority = 1;
inline constexpr std::int32_t kHighestPriority = 5;

// A copy of the value, unconverted and unchecked (by-reference values followed).
void WriteTextProperty(TVariant& stored, const VARIANT& value);
// The code kEncodingUU when the value equals 1, else kEncodingMIME: the value
// read back is the code, not the value written.
void WriteEncoding(TVariant& stored, const VARIANT& value);
// A copy of the value, unconverted, when it lies between 1 and 5 inclusive;
// anything else (Null, Booleans, 0, 6, 5.5, NaN) is ignored without an error.
void WritePriority(TVariant& stored, const VARIANT& value);
// The character-set choices CharSet takes (any case), stored in lower case.
inline constexpr const char* kCharSetChoices[] = {"auto", "us-ascii", "iso-8859-1", "utf-8"};
inline constexpr const char* kCharSetRefused = "CharSet must be auto, us-ascii, iso-8859-1 or utf-8";
// The value as text in lower case when it is one of kCharSetChoices; raises
// kCharSetRefused otherwise (and for what cannot become text).
void WriteCharSet(TVariant& stored, const VARIANT& value);
inline constexpr const char* kDsnNotifyRefused =
    "DsnNotify must be empty, never, or any of success, failure and delay joined by commas";
inline constexpr const char* kDsnReturnRefused = "DsnReturn must be empty, full or headers";
// The value as text in lower case when DsnNotify / DsnReturn take it
// (DeliveryOptions.h, any case); raises kDsnNotifyRefused / kDsnReturnRefused
// otherwise (and for what cannot become text).
void WriteDsnNotify(TVariant& stored, const VARIANT& value);
inline constexpr const char* kOAuthProviderRefused = "OAuthProvider must be microsoft, google or empty";
// The value as text in lower case when it is "", "microsoft" or "google" in
// any case; raises kOAuthProviderRefused otherwise (and for what cannot become text).
void WriteOAuthProvider(TVariant& stored, const VARIANT& value);
void WriteDsnReturn(TVariant& stored, const VARIANT& value);
// The value as text when it is "" or a SHA-256 fingerprint
// (smtp/CertificateFingerprint.h), stored as written; raises naming the form
// otherwise.
void WriteCertificateFingerprint(TVariant& stored, const VARIANT& value);
// The value as text when it is "" or a name EHLO can give (smtp/HeloName.h);
// raises with the reason otherwise.
void WriteHeloName(TVariant& stored, const VARIANT& value);
// The set a message goes out in, given the stored CharSet choice and the
// message's texts: an ASCII message in the chosen set ("auto" is us-ascii);
// otherwise iso-8859-1 when that was chosen and every character is Latin-1,
// else utf-8, so that no character is lost.
TCharSet ChooseMessageCharSet(std::string_view choice, std::span<const std::wstring> texts) noexcept;
// 1 when the value converts to true, 0 when to false.
void WriteUrgent(std::int16_t& flag, const VARIANT& value);
// The standard Boolean true (-1) when the flag is set, else false.
TVariant ReadUrgent(std::int16_t flag) noexcept;
inline constexpr const char* kTimeoutRefused = "Timeout must be a whole number of seconds greater than 0";
// The seconds of a Timeout write: a whole number above 0 (2.0 and "30" are,
// 2.5, 0, -1, True and text that is no number are not); raises
// kTimeoutRefused otherwise.
std::int32_t TimeoutOf(const VARIANT& value);
// A Boolean property (RequireAttachments): true when the value converts to true.
void WriteFlag(bool& flag, const VARIANT& value);
// The standard Boolean true (-1) or false.
TVariant ReadFlag(bool flag) noexcept;
// Security as text, compared without regard to case: "auto", "none",
// "starttls" or "tls". Raises Exception("Security must be auto, none,
// starttls or tls") for anything else.
TSecurity SecurityOf(const VARIANT& value);
// The lower-case name a Security value reads back as.
std::string_view SecurityName(TSecurity security) noexcept;

}  // namespace smtpqel
