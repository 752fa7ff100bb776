// PEM blocks and the RSA private keys in them, decoded by CryptoAPI: what the
// signing keys and the TLS client certificate both read from PEM text.
#pragma once

#include <string_view>

#include "platform/win32/CngHandles.h"

namespace smtpqel::platform {

// The first block "-----BEGIN label-----" ... "-----END label-----" of pem,
// both lines included; empty when there is none.
std::string_view PemBlock(std::string_view pem, std::string_view label);

// The DER bytes of a PEM block; false when its Base64 does not decode.
bool BlockBytes(std::string_view block, KeyBytes& der);

enum class PemKey { Rsa, Missing, NotRsa };

// The RSA key of pem (PKCS#8 "PRIVATE KEY" or PKCS#1 "RSA PRIVATE KEY") as
// CryptoAPI's PRIVATEKEYBLOB in legacy. Missing covers a key that does not
// decode; an EC key or a PKCS#8 key of another algorithm is NotRsa.
PemKey DecodeRsaKey(std::string_view pem, DecodedObject& legacy);

}  // namespace smtpqel::platform
