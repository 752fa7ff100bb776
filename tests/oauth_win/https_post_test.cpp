// PostForm through WinHTTP against the endpoints of https_form_server.py:
// the body and its type arrive, an HTTP error is an answer, the certificate
// is checked as for SMTP (the CA file trusted, each refusal in its words,
// and before the body leaves), and each failure without an answer names the
// host.
#include <gtest/gtest.h>

#include <chrono>

#include "oauth_win/TestFiles.h"
#include "platform/HttpsPost.h"

namespace smtpqel {
namespace {

using tests::CertFile;
using tests::EndpointUrl;

THttpsTrust TestCa() { return THttpsTrust{CertFile("ca.pem"), false}; }

// The message of the EHttpsError the post raises, or a failure.
std::string Refusal(const std::string& url, const THttpsTrust& trust, unsigned timeoutMs = 10000) {
  try {
    const THttpsAnswer answer = PostForm(url, "client_secret=never-sent", trust, timeoutMs);
    ADD_FAILURE() << url << " answered " << answer.Status << " where a refusal was expected";
  } catch (const EHttpsError& e) {
    return e.Message();
  }
  return {};
}

int BodiesElsewhere() { return std::stoi(PostForm(EndpointUrl("good", "/bodies"), "", TestCa(), 10000).Body); }

TEST(HttpsPost, SendsTheFormWithItsTypeToAServerOfTheCaFile) {
  const std::string body = "grant_type=client_credentials&client_secret=a%2Bb%3Dc&scope=x%20y";
  const THttpsAnswer answer = PostForm(EndpointUrl("good", "/echo"), body, TestCa(), 10000);
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, "Content-Type: application/x-www-form-urlencoded\n" + body);
}

TEST(HttpsPost, AnHttpErrorIsAnAnswerWithItsBody) {
  for (const int status : {400, 401, 500}) {
    const THttpsAnswer answer = PostForm(EndpointUrl("good", "/status/" + std::to_string(status)), "a=b", TestCa(), 10000);
    EXPECT_EQ(answer.Status, status);
    EXPECT_NE(answer.Body.find("AADSTS7000215"), std::string::npos) << answer.Body;
  }
}

TEST(HttpsPost, ARedirectIsGivenBackNotFollowed) {
  const THttpsAnswer answer = PostForm(EndpointUrl("good", "/redirect"), "client_secret=s", TestCa(), 10000);
  EXPECT_EQ(answer.Status, 307);
}

TEST(HttpsPost, ALargeAnswerIsReadWhole) {
  const THttpsAnswer answer = PostForm(EndpointUrl("good", "/big"), "a=b", TestCa(), 10000);
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, std::string(300000, 'x'));
}

struct CertificateCase {
  const char* kind;
  bool caFile;
  const char* words;
};

// Each refused server gets the headers at most: the body, which carries the
// secret, never leaves. The counter is shown to count by the last post, which
// ignores the certificate and must reach it.
TEST(HttpsPost, RefusesEachBadCertificateBeforeTheBodyIsSent) {
  const CertificateCase cases[] = {
      {"good", false, "the certificate is not trusted"},
      {"unknownca", true, "the certificate is not trusted"},
      {"wrongname", true, "the certificate is for other.example, not localhost"},
      {"expired", true, "the certificate has expired"},
  };
  const int before = BodiesElsewhere();
  for (const CertificateCase& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string words = Refusal(EndpointUrl(c.kind, "/echo"), c.caFile ? TestCa() : THttpsTrust{});
    EXPECT_NE(words.find("the HTTPS request to localhost failed: "), std::string::npos) << words;
    EXPECT_NE(words.find(c.words), std::string::npos) << words;
  }
  EXPECT_EQ(BodiesElsewhere(), before);
  const THttpsAnswer answer = PostForm(EndpointUrl("wrongname", "/echo"), "a=b", THttpsTrust{"", true}, 10000);
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(BodiesElsewhere(), before + 1);
}

TEST(HttpsPost, IgnoringCertificateErrorsReachesEveryServer) {
  for (const char* kind : {"good", "unknownca", "wrongname", "expired"}) {
    const THttpsAnswer answer = PostForm(EndpointUrl(kind, "/echo"), "a=b", THttpsTrust{"", true}, 10000);
    EXPECT_EQ(answer.Status, 200) << kind;
    EXPECT_EQ(answer.Body, "Content-Type: application/x-www-form-urlencoded\na=b") << kind;
  }
}

TEST(HttpsPost, AFailureWithoutAnAnswerSaysWhatFailedAndNamesTheHost) {
  const struct {
    std::string url;
    THttpsTrust trust;
    const char* words;
  } cases[] = {
      {"http://localhost/token", THttpsTrust{}, "the token endpoint must be an https:// address: http://localhost/token"},
      {"HTTPS://", THttpsTrust{}, "the token endpoint is not a valid address"},
      {"https://localhost:1/token", THttpsTrust{}, "the HTTPS request to localhost failed: no connection to localhost port 1"},
      {"https://no-such-host.invalid/token", THttpsTrust{},
       "the HTTPS request to no-such-host.invalid failed: the name no-such-host.invalid cannot be resolved"},
      {EndpointUrl("good", "/echo"), THttpsTrust{"Z:\\no\\such\\ca.pem", false}, "the CA file Z:\\no\\such\\ca.pem cannot be opened"},
  };
  for (const auto& c : cases) {
    const std::string words = Refusal(c.url, c.trust);
    EXPECT_NE(words.find(c.words), std::string::npos) << c.url << ": " << words;
  }
}

TEST(HttpsPost, GivesUpAfterTheTimeOut) {
  const auto start = std::chrono::steady_clock::now();
  const std::string words = Refusal(EndpointUrl("good", "/slow"), TestCa(), 1000);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(words, "no answer from localhost within 1 s");
  EXPECT_LT(waited, std::chrono::seconds(4));
}

}  // namespace
}  // namespace smtpqel
