// The token engine on the Windows back ends, against the token path of
// https_form_server.py: each client credential (a secret, a PEM key with its
// certificate, a certificate of the "My" store) gets a token the endpoint
// checked, the wrong secret is worded with its hint, and a rotated refresh
// token is kept DPAPI-protected in its file and read back from there.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "oauth/OAuthError.h"
#include "oauth/TokenClient.h"
#include "oauth_win/TestFiles.h"
#include "platform/UserProtection.h"

namespace smtpqel {
namespace {

using tests::ReadWhole;

// Settings for the endpoint; each test names its own client so that the
// process cache of one does not answer another.
TOAuthSettings Settings(const std::string& client) {
  TOAuthSettings s;
  s.tokenUrl = tests::EndpointUrl("good", "/token");
  s.clientId = client;
  s.userName = "mailbox@example.test";
  s.trust = THttpsTrust{tests::CertFile("ca.pem"), false};
  s.timeoutMs = 10000;
  return s;
}

struct Notes {
  std::vector<std::string> lines;
  TOAuthNote Sink() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
};

// The words of the EOAuthError the client raises, or a failure.
std::string RefusalOf(TOAuthClient& client) {
  try {
    client.AccessToken([](const std::string&) {});
    ADD_FAILURE() << "a token where a refusal was expected";
  } catch (const EOAuthError& e) {
    return e.Message();
  }
  return {};
}

TEST(TokenEngine, EachClientCredentialGetsATokenTheEndpointChecked) {
  ASSERT_EQ(tests::ImportSigningCertificate(), "");
  struct Case {
    const char* client;
    std::string secret;
    std::string certificate;
  };
  const Case cases[] = {
      {"app-secret", "right-secret", ""},
      {"app-pem", "", tests::KeyFile("rsa-with-cert.pem")},
      {"app-store", "", tests::SigningCertificateLocation()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    TOAuthSettings s = Settings(c.client);
    s.clientSecret = c.secret;
    s.certificate = c.certificate;
    TOAuthClient client(s, "");
    Notes notes;
    try {
      EXPECT_EQ(client.AccessToken(notes.Sink()), std::string("at-client_credentials-for-") + c.client);
      EXPECT_TRUE(client.Fetched());
      EXPECT_EQ(client.AccessToken(notes.Sink()), std::string("at-client_credentials-for-") + c.client);
      EXPECT_FALSE(client.Fetched()) << "the second token comes from the process cache";
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message();
    }
    for (const std::string& line : notes.lines) EXPECT_EQ(line.find("right-secret"), std::string::npos) << line;
  }
}

TEST(TokenEngine, TheWrongSecretIsWordedWithItsHint) {
  TOAuthSettings s = Settings("app-wrong-secret");
  s.clientSecret = "the-secret-id-not-its-value";
  TOAuthClient client(s, "");
  const std::string words = RefusalOf(client);
  EXPECT_NE(words.find("AADSTS7000215"), std::string::npos) << words;
  EXPECT_NE(words.find("client secret's Value, not its ID (OAuthClientSecret)"), std::string::npos) << words;
  EXPECT_EQ(words.find("the-secret-id-not-its-value"), std::string::npos) << words;
}

TEST(TokenEngine, ARotatedRefreshTokenIsKeptProtectedAndReadBack) {
  const std::string file = tests::KeyFile("refresh-token.txt");
  std::ofstream(file, std::ios::binary) << "rt-1\r\n";
  TOAuthSettings s = Settings("app-delegated");
  s.refreshTokenFile = file;
  {
    TOAuthClient client(s, "");
    Notes notes;
    EXPECT_EQ(client.AccessToken(notes.Sink()), "at-refresh_token-for-app-delegated");
  }
  const std::string stored = ReadWhole(file);
  EXPECT_EQ(stored.rfind("smtpqel-dpapi:", 0), 0u) << stored;
  EXPECT_EQ(stored.find("rt-2"), std::string::npos);
  EXPECT_EQ(UnprotectForUser(stored).substr(0, 4), "rt-2");
  // The endpoint takes only rt-1: a second process reading the protected
  // rt-2 is refused in the words of an expired refresh token, which shows the
  // file was read and unprotected.
  s.clientId = "app-delegated-again";
  TOAuthClient again(s, "");
  const std::string words = RefusalOf(again);
  EXPECT_NE(words.find("AADSTS70008"), std::string::npos) << words;
}

}  // namespace
}  // namespace smtpqel
