// The CNG signing keys: a PEM key in each form the component reads signs as
// OpenSSL does (RSASSA-PKCS1-v1_5 is deterministic, so the bytes must be
// equal) and Python's cryptography accepts the signature; the certificate
// beside the key comes back as its DER; a key in the "My" store signs the
// same; unusable text and locations are refused in words; the digests match
// the published test vectors.
#include <gtest/gtest.h>

#include <cctype>

#include "oauth_win/TestFiles.h"
#include "platform/Exception.h"
#include "platform/HttpsPost.h"
#include "platform/KeySigning.h"
#include "platform/win32/SecurityHeaders.h"

namespace smtpqel {
namespace {

using tests::KeyFile;
using tests::ReadWhole;

std::string Message() { return ReadWhole(KeyFile("message.txt")); }

std::string Base64Url(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    value = (value << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kDigits[(value >> bits) & 63];
    }
  }
  if (bits > 0) out += kDigits[(value << (6 - bits)) & 63];
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// What the endpoint's cryptography says of signature over message.
std::string EndpointVerdict(const std::string& message, const std::string& signature) {
  const THttpsTrust trust{tests::CertFile("ca.pem"), false};
  return PostForm(tests::EndpointUrl("good", "/verify"),
                  "message=" + Base64Url(message) + "&signature=" + Base64Url(signature), trust, 10000)
      .Body;
}

std::string RefusalOf(std::string_view pem) {
  try {
    SigningKeyFromPem(pem);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "accepted";
}

TEST(KeySigning, EveryPemFormSignsAsOpenSslDoes) {
  const struct {
    const char* file;
    const char* signature;
    bool certificate;
  } cases[] = {
      {"rsa.pem", "message.sig", false},          // PKCS#8
      {"rsa-pkcs1.pem", "message.sig", false},    // PKCS#1
      {"rsa-with-cert.pem", "message.sig", true},  // the key and its certificate
      {"rsa-crlf.pem", "message.sig", true},       // as a Windows editor saves it
      {"rsa3072.pem", "message3072.sig", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      const auto key = SigningKeyFromPem(ReadWhole(KeyFile(c.file)));
      const std::string signature = key->SignSha256(Message());
      EXPECT_EQ(Hex(signature), Hex(ReadWhole(KeyFile(c.signature))));
      EXPECT_EQ(key->CertificateDer(), c.certificate ? ReadWhole(KeyFile("rsa.der")) : std::string());
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message();
    }
  }
}

TEST(KeySigning, TheEndpointAcceptsTheSignatureAndNotAnAlteredOne) {
  const auto key = SigningKeyFromPem(ReadWhole(KeyFile("rsa-with-cert.pem")));
  const std::string message = Message() + " with claims";
  std::string signature = key->SignSha256(message);
  EXPECT_EQ(EndpointVerdict(message, signature), "valid");
  signature[signature.size() / 2] ^= 1;
  EXPECT_EQ(EndpointVerdict(message, signature), "invalid: InvalidSignature");
}

TEST(KeySigning, TextWithoutAUsableRsaKeyIsRefusedWithoutBeingQuoted) {
  const std::string noKey = "the PEM text holds no private key (an unencrypted PKCS#8 or RSA key is needed)";
  const std::string notRsa = "the private key is not an RSA key (RS256 needs one)";
  const struct {
    std::string pem;
    std::string words;
  } cases[] = {
      {"", noKey},
      {ReadWhole(KeyFile("rsa.crt")), noKey},
      {ReadWhole(KeyFile("encrypted.pem")), noKey},
      {"-----BEGIN PRIVATE KEY-----\nSENTINEL!!notbase64\n-----END PRIVATE KEY-----\n", noKey},
      {"-----BEGIN RSA PRIVATE KEY-----\nU0VOVElORUw=\n-----END RSA PRIVATE KEY-----\n", noKey},
      {ReadWhole(tests::CertFile("localhost.key")), notRsa},  // EC P-256, PKCS#8
  };
  for (const auto& c : cases) {
    const std::string words = RefusalOf(c.pem);
    EXPECT_EQ(words, c.words) << c.pem.substr(0, 40);
    EXPECT_EQ(words.find("SENTINEL"), std::string::npos);
  }
}

// The signing certificate with its key in the current user's "My" store.
class StoreKey : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(tests::ImportSigningCertificate(), ""); }

  static std::string Thumbprint() {
    std::string text = ReadWhole(KeyFile("thumbprint.txt"));
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
  }
};

TEST_F(StoreKey, ACertificateOfTheUsersStoreSignsWithItsKey) {
  std::string spaced = "\xE2\x80\x8E";  // as the certificate dialogue copies it
  const std::string thumbprint = Thumbprint();
  for (std::size_t i = 0; i < thumbprint.size(); i += 2) spaced += thumbprint.substr(i, 2) + (i + 2 < thumbprint.size() ? " " : "");
  for (const std::string& location : {"store:CurrentUser\\My\\" + thumbprint, "STORE:currentuser\\my\\" + spaced}) {
    SCOPED_TRACE(location);
    const auto key = SigningKeyFromStore(location);
    EXPECT_EQ(Hex(key->SignSha256(Message())), Hex(ReadWhole(KeyFile("message.sig"))));
    EXPECT_EQ(key->CertificateDer(), ReadWhole(KeyFile("rsa.der")));
  }
}

TEST_F(StoreKey, ALocationThatNamesNoUsableCertificateIsRefused) {
  const std::string form =
      "a certificate store location reads store:CurrentUser\\My\\THUMBPRINT or store:LocalMachine\\My\\THUMBPRINT";
  const std::string digits = "the certificate thumbprint must be 40 hexadecimal digits";
  const std::string other(40, '0');
  const struct {
    std::string location;
    std::string words;
  } cases[] = {
      {"CurrentUser\\My\\" + Thumbprint(), form},
      {"store:Elsewhere\\My\\" + Thumbprint(), form},
      {"store:CurrentUser\\Root\\" + Thumbprint(), form},
      {"store:CurrentUser\\" + Thumbprint(), form},
      {"store:CurrentUser\\My\\" + Thumbprint().substr(2), digits},
      {"store:CurrentUser\\My\\" + Thumbprint().substr(1) + "g", digits},
      {"store:CurrentUser\\My\\" + other, "no certificate with that thumbprint in store:CurrentUser\\My"},
      {"store:LocalMachine\\My\\" + Thumbprint(), "no certificate with that thumbprint in store:LocalMachine\\My"},
  };
  for (const auto& c : cases) {
    std::string words = "accepted";
    try {
      SigningKeyFromStore(c.location);
    } catch (const Exception& e) {
      words = e.Message();
    }
    EXPECT_EQ(words, c.words) << c.location;
  }
}

TEST(KeySigning, DigestsMatchThePublishedVectors) {
  const std::string million(1000000, 'a');
  const struct {
    std::string data;
    const char* sha1;
    const char* sha256;
  } cases[] = {
      {std::string(), "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(Sha1Digest(c.data)), c.sha1) << c.data.size();
    EXPECT_EQ(Hex(Sha256Digest(c.data)), c.sha256) << c.data.size();
  }
}

}  // namespace
}  // namespace smtpqel
