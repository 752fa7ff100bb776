// A server certificate's SHA-256 fingerprint as people write it: "SHA256:"
// and 64 hexadecimal digits, pairs optionally separated by colons, letters
// in either case ("SHA256:AB:CD:..." as OpenSSL prints it). Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace smtpqel {

// The 32 digest bytes of text; none when it is not such a fingerprint.
std::optional<std::string> ParseCertificateFingerprint(std::string_view text);

// "SHA256:" and the digest's bytes as upper-case hexadecimal pairs joined by
// colons; what ParseCertificateFingerprint reads back.
std::string CertificateFingerprintText(std::string_view digest);

// What a refused fingerprint text is told, naming the form.
inline constexpr const char* kFingerprintForm = "SHA256: followed by 64 hexadecimal digits (colons between pairs allowed)";

}  // namespace smtpqel
