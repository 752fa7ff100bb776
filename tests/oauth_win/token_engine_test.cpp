// The token engine on the Windows back ends, against the native tests' token
// endpoint (started by https_form_server.py): each client credential (a
// secret, a PEM key with its certificate, a certificate of the "My" store)
// gets a token the endpoint checked, the wrong secret is worded with its
// hint, and a rotated refresh token is kept DPAPI-protected in its file and
// read back from there.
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
  s.provider = TOAuthProvider::Microsoft;
  s.tenant = "contoso.example";
  s.tokenUrl = tests::EndpointUrl("token", "/contoso.example/oauth2/v2.0/token");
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
      const std::string token = client.AccessToken(notes.Sink());
      EXPECT_GT(token.size(), 1500u) << "a Microsoft token";
      EXPECT_TRUE(client.Fetched());
      EXPECT_EQ(client.AccessToken(notes.Sink()), token);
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
  TOAuthClient client(s, "");
  Notes notes;
  EXPECT_FALSE(client.AccessToken(notes.Sink()).empty());
  const std::string stored = ReadWhole(file);
  EXPECT_EQ(stored.rfind("smtpqel-dpapi:", 0), 0u) << stored;
  const std::string rotated = UnprotectForUser(stored);
  EXPECT_EQ(rotated.rfind("M.R3_", 0), 0u) << "the endpoint's new refresh token";
  EXPECT_EQ(stored.find(rotated.substr(0, 20)), std::string::npos);
  // The endpoint took rt-1 once and knows only the rotated one now: a fresh
  // fetch succeeds only when the protected file is read back.
  client.DropToken();
  EXPECT_FALSE(client.AccessToken(notes.Sink()).empty());
  EXPECT_TRUE(client.Fetched());
  EXPECT_NE(UnprotectForUser(ReadWhole(file)), rotated) << "rotated once more";
}

}  // namespace
}  // namespace smtpqel
