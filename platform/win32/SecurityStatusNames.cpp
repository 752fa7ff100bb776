/*
 * Turns a status code into text for a failure message: a constant table pairs each listed code
 * with its identifier, and a linear search picks the name that goes in front of the hexadecimal
 * form. A code absent from the table is still reported, by its number alone. No mutable state is
 * shared between calls.
 */
#include "platform/win32/SecurityStatusNames.h"

#include <cstdint>
#include <cstdio>

#include "platform/win32/SecurityHeaders.h"

namespace smtpqel::platform {

namespace {

struct NamedStatus {
  long status;
  const char* name;
};

// The # operator takes the argument as spelled, before macro expansion; passed through a second
// macro first, the name would become the expanded constant.
#define SMTPQEL_STATUS(code) {static_cast<long>(code), #code}
constexpr NamedStatus kNamedStatuses[] = {
    SMTPQEL_STATUS(SEC_E_INSUFFICIENT_MEMORY),    SMTPQEL_STATUS(SEC_E_INVALID_HANDLE),
    SMTPQEL_STATUS(SEC_E_UNSUPPORTED_FUNCTION),   SMTPQEL_STATUS(SEC_E_TARGET_UNKNOWN),
    SMTPQEL_STATUS(SEC_E_INTERNAL_ERROR),         SMTPQEL_STATUS(SEC_E_SECPKG_NOT_FOUND),
    SMTPQEL_STATUS(SEC_E_INVALID_TOKEN),          SMTPQEL_STATUS(SEC_E_UNKNOWN_CREDENTIALS),
    SMTPQEL_STATUS(SEC_E_NO_CREDENTIALS),         SMTPQEL_STATUS(SEC_E_MESSAGE_ALTERED),
    SMTPQEL_STATUS(SEC_E_OUT_OF_SEQUENCE),        SMTPQEL_STATUS(SEC_E_NO_AUTHENTICATING_AUTHORITY),
    SMTPQEL_STATUS(SEC_E_CONTEXT_EXPIRED),        SMTPQEL_STATUS(SEC_E_INCOMPLETE_MESSAGE),
    SMTPQEL_STATUS(SEC_E_INCOMPLETE_CREDENTIALS), SMTPQEL_STATUS(SEC_E_BUFFER_TOO_SMALL),
    SMTPQEL_STATUS(SEC_E_WRONG_PRINCIPAL),        SMTPQEL_STATUS(SEC_E_UNTRUSTED_ROOT),
    SMTPQEL_STATUS(SEC_E_ILLEGAL_MESSAGE),        SMTPQEL_STATUS(SEC_E_CERT_UNKNOWN),
    SMTPQEL_STATUS(SEC_E_CERT_EXPIRED),           SMTPQEL_STATUS(SEC_E_ENCRYPT_FAILURE),
    SMTPQEL_STATUS(SEC_E_DECRYPT_FAILURE),        SMTPQEL_STATUS(SEC_E_ALGORITHM_MISMATCH),
    SMTPQEL_STATUS(SEC_E_INVALID_PARAMETER),      SMTPQEL_STATUS(CERT_E_EXPIRED),
    SMTPQEL_STATUS(CERT_E_UNTRUSTEDROOT),         SMTPQEL_STATUS(CERT_E_CHAINING),
    SMTPQEL_STATUS(CERT_E_CN_NO_MATCH),           SMTPQEL_STATUS(CERT_E_WRONG_USAGE),
    SMTPQEL_STATUS(CERT_E_REVOKED),               SMTPQEL_STATUS(TRUST_E_CERT_SIGNATURE),
};
#undef SMTPQEL_STATUS

}  // namespace

std::string DescribeSecurityStatus(long status) {
  char hex[16];
  // Failure codes are negative as a long. The 32-bit step keeps them at eight digits even where
  // long is wider: -2146893018 prints as 0x80090326, eleven bytes with the terminator.
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(static_cast<std::uint32_t>(status)));
  for (const NamedStatus& named : kNamedStatuses)
    if (named.status == status) return std::string(named.name) + " " + hex;
  return hex;
}

}  // namespace smtpqel::platform
