// The Schannel channel against real TLS servers on loopback (a Python ssl
// server the runner starts; its test CA is trusted in this test's own Wine
// prefix). Wine speaks TLS 1.2 only, so the TLS 1.3 paths (post-handshake
// messages as SEC_I_RENEGOTIATE) are not reached here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>
#include <regex>
#include <thread>

#include "platform/Exception.h"
#include "platform/win32/SecurityHeaders.h"
#include "tls_win/ChannelLink.h"

namespace smtpqel::test {
namespace {

using platform::TlsFailure;
using platform::TlsSettings;
using platform::TlsState;

// Checks the TLS client channel from handshake to close: which server certificates it accepts, how
// it deals with split or coalesced records, how it frames a large message and how both sides end a
// session. A test builds a ChannelLink from a port and settings and usually calls Handshake, after
// which decrypted text gathers in link.plaintext. Bytes to send can also be taken from the channel
// as ciphertext with TakeOutgoing, inspected, and then passed to SendRaw. State and FailureText
// tell how the session stands.
const std::string kGreeting = "220 localhost ESMTP ready\r\n";
constexpr std::size_t kRecordHeader = 5;
constexpr std::size_t kLargestPlaintext = 16384;

TlsSettings For(const std::string& host, bool verify = true) {
  TlsSettings settings;
  settings.hostName = host;
  settings.verifyCertificate = verify;
  return settings;
}

// ADD_FAILURE marks the test failed but does not leave it, so the caller goes on with port 0.
int PortOf(const std::string& kind) {
  const int port = TestServerPort(kind);
  if (port == 0) ADD_FAILURE() << "no test server for " << kind << " (is SMTPQEL_TLS_PORTS set?)";
  return port;
}

// Compares length only, so that reading also stops on a wrong greeting of 27 bytes or more; the
// tests compare the content afterwards.
bool HasGreeting(const std::string& text) { return text.size() >= kGreeting.size(); }

struct CertificateCase {
  const char* name;
  const char* server;
  bool verify;
  const char* failure;  // empty: the session opens
  // Searched for as a substring of the subject, and only when the session opens, so refused cases
  // leave it empty.
  const char* subjectName;
};

// A refused certificate is paired with an unchecked run against the same server, which shows that
// verification alone caused the refusal. The names become test name suffixes, so they must be
// unique and hold only letters, digits and underscores.
const CertificateCase kCertificateCases[] = {
    {"trusted", "good", true, "", "CN=localhost"},
    {"self_signed", "selfsigned", true, "the certificate is not trusted", ""},
    {"self_signed_unchecked", "selfsigned", false, "", "CN=localhost"},
    {"wrong_name", "other", true, "the certificate is for other.example, not localhost", ""},
    {"wrong_name_unchecked", "other", false, "", "CN=other.example"},
    {"expired", "expired", true, "the certificate has expired", ""},
    {"expired_unchecked", "expired", false, "", "CN=localhost"},
    {"not_yet_valid", "future", true, "the certificate is not valid yet", ""},
    {"not_yet_valid_unchecked", "future", false, "", "CN=localhost"},
    {"unknown_ca", "unknownca", true, "the certificate is not trusted", ""},
    {"unknown_ca_unchecked", "unknownca", false, "", "CN=localhost"},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const CertificateCase& c, std::ostream* out) { *out << c.name; }

class CertificateCheck : public ::testing::TestWithParam<CertificateCase> {};

TEST_P(CertificateCheck, OpensOrFailsWithItsReason) {
  const CertificateCase& c = GetParam();
  // The host name is localhost in every case, so the "other" server fails on its name.
  ChannelLink link(PortOf(c.server), For("localhost", c.verify));
  ASSERT_TRUE(link.Connected());
  link.Handshake();
  if (*c.failure != '\0') {
    EXPECT_EQ(link.Channel().State(), TlsState::Failed);
    EXPECT_EQ(link.Channel().FailureText(), c.failure);
    EXPECT_TRUE(link.plaintext.empty()) << "nothing may be read from a refused server";
    return;
  }
  ASSERT_EQ(link.Channel().State(), TlsState::Open) << link.Channel().FailureText();
  EXPECT_EQ(link.Channel().FailureText(), "");
  const platform::TlsFacts facts = link.Channel().Facts();
  EXPECT_EQ(facts.protocol, "TLSv1.2");
  // An unchecked session must report itself as unverified even though it opened.
  EXPECT_EQ(facts.verified, c.verify);
  EXPECT_NE(facts.subject.find(c.subjectName), std::string::npos) << facts.subject;
  EXPECT_FALSE(facts.issuer.empty());
  // Only the shape is checked here, as the dates differ between the servers' certificates.
  const std::regex date(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC)");
  EXPECT_TRUE(std::regex_match(facts.notBefore, date)) << facts.notBefore;
  EXPECT_TRUE(std::regex_match(facts.notAfter, date)) << facts.notAfter;
  link.ReadUntil(HasGreeting);
  EXPECT_EQ(link.plaintext, kGreeting);
}

INSTANTIATE_TEST_SUITE_P(Servers, CertificateCheck, ::testing::ValuesIn(kCertificateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The names are checked by hand, by the rules the OpenSSL side keeps too:
// Schannel's own match takes a common name without a subjectAltName and, under
// Wine, refuses a correct IP address entry.
struct NameCase {
  const char* name;
  const char* server;
  const char* host;
  const char* failure;  // empty: the session opens
};

const NameCase kNameCases[] = {
    {"name_only_in_the_common_name", "cnonly", "localhost",
     "the certificate is for no name in a subjectAltName (its common name localhost is not used), not localhost"},
    {"partial_wildcard", "partialwildcard", "foo.example.test",
     "the certificate is for f*.example.test, not foo.example.test"},
    {"address_entry", "address", "127.0.0.1", ""},
    {"address_entry_for_a_name", "address", "localhost", "the certificate is for 127.0.0.1, not localhost"},
    {"address_written_as_a_name", "dnsaddress", "127.0.0.1",
     "the certificate is for 127.0.0.1 (as a name, not an address), not 127.0.0.1"},
    {"name_for_an_address", "good", "127.0.0.2", "the certificate is for localhost, 127.0.0.1, not 127.0.0.2"},
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class NameCheck : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameCheck, OpensOnlyForTheNamesInTheSubjectAltName) {
  const NameCase& c = GetParam();
  ChannelLink link(PortOf(c.server), For(c.host));
  ASSERT_TRUE(link.Connected());
  link.Handshake();
  if (*c.failure != '\0') {
    EXPECT_EQ(link.Channel().State(), TlsState::Failed);
    EXPECT_EQ(link.Channel().FailureText(), c.failure);
    EXPECT_FALSE(link.Channel().Facts().verified);
    return;
  }
  ASSERT_EQ(link.Channel().State(), TlsState::Open) << link.Channel().FailureText();
  EXPECT_TRUE(link.Channel().Facts().verified);
  link.ReadUntil(HasGreeting);
  EXPECT_EQ(link.plaintext, kGreeting);
}

INSTANTIATE_TEST_SUITE_P(Names, NameCheck, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The test certificates' folder, as the runner passes it.
std::string CertificateFile(const std::string& name) {
  const char* folder = std::getenv("SMTPQEL_TLS_CERTS");
  if (folder == nullptr) ADD_FAILURE() << "SMTPQEL_TLS_CERTS is not set";
  return std::string(folder ? folder : "") + "\\" + name;
}

// A CA file's roots are trusted for the session beside the system's: the
// unknown CA's server opens with its file, stays refused with another CA's
// file, and the names are still checked.
TEST(CaFile, TrustsItsRootsBesideTheSystemsForThisSessionOnly) {
  const struct {
    const char* server;
    const char* host;
    const char* caFile;
    const char* failure;
  } cases[] = {
      {"unknownca", "localhost", "unknown-ca.pem", ""},
      {"good", "localhost", "unknown-ca.pem", ""},  // the system's roots still count
      {"unknownca", "localhost", "ca.pem", "the certificate is not trusted"},
      {"unknownca", "127.0.0.2", "unknown-ca.pem", "the certificate is for localhost, 127.0.0.1, not 127.0.0.2"},
      {"unknownca", "localhost", "", "the certificate is not trusted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.server) + " with " + c.caFile + " for " + c.host);
    TlsSettings settings = For(c.host);
    if (*c.caFile != '\0') settings.caFile = CertificateFile(c.caFile);
    ChannelLink link(PortOf(c.server), settings);
    ASSERT_TRUE(link.Connected());
    link.Handshake();
    if (*c.failure != '\0') {
      EXPECT_EQ(link.Channel().State(), TlsState::Failed);
      EXPECT_EQ(link.Channel().FailureText(), c.failure);
      continue;
    }
    ASSERT_EQ(link.Channel().State(), TlsState::Open) << link.Channel().FailureText();
    EXPECT_TRUE(link.Channel().Facts().verified);
  }
}

// The SHA-256 digest (32 bytes) of a test certificate, from the fingerprints
// OpenSSL wrote for the runner ("AB:CD:..." after the certificate's name).
std::string PinnedDigestOf(const std::string& certName) {
  const char* file = std::getenv("SMTPQEL_TLS_PINS");
  if (file == nullptr) ADD_FAILURE() << "SMTPQEL_TLS_PINS is not set";
  std::ifstream in(file ? file : "");
  std::string name, hex;
  while (in >> name >> hex) {
    if (name != certName) continue;
    std::string digest;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 3)
      digest += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    return digest;
  }
  ADD_FAILURE() << "no fingerprint for " << certName;
  return {};
}

// A pinned digest takes exactly that certificate, without a trusted root,
// and refuses every other; the dates and the name are still checked.
TEST(Pinning, OnlyThePinnedCertificateIsTakenAndItsOtherChecksStay) {
  const struct {
    const char* server;
    const char* pinOf;
    const char* failure;  // "" when the session opens
  } cases[] = {
      {"selfsigned", "selfsigned", ""},
      {"unknownca", "unknown", ""},
      {"good", "localhost", ""},
      {"selfsigned", "localhost", "the certificate's SHA-256 fingerprint is not the pinned one"},
      {"good", "selfsigned", "the certificate's SHA-256 fingerprint is not the pinned one"},
      {"other", "other", "the certificate is for other.example, not localhost"},
      {"expired", "expired", "the certificate has expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.server) + " pinned to " + c.pinOf);
    TlsSettings settings = For("localhost");
    settings.pinnedSha256 = PinnedDigestOf(c.pinOf);
    ASSERT_EQ(settings.pinnedSha256.size(), 32u);
    ChannelLink link(PortOf(c.server), settings);
    ASSERT_TRUE(link.Connected());
    link.Handshake();
    if (*c.failure != '\0') {
      EXPECT_EQ(link.Channel().State(), TlsState::Failed);
      EXPECT_EQ(link.Channel().FailureText(), c.failure);
      EXPECT_EQ(link.Channel().FailureKind(), TlsFailure::Certificate);
      EXPECT_TRUE(link.plaintext.empty()) << "nothing may be read from a refused server";
      continue;
    }
    ASSERT_EQ(link.Channel().State(), TlsState::Open) << link.Channel().FailureText();
    EXPECT_TRUE(link.Channel().Facts().verified);
    EXPECT_TRUE(link.Channel().Facts().pinned);
  }
}

// A refused certificate is still described: its names, dates as seconds and digest.
TEST(Facts, ARefusedCertificateIsStillDescribed) {
  ChannelLink link(PortOf("expired"), For("localhost"));
  link.Handshake();
  ASSERT_EQ(link.Channel().State(), TlsState::Failed);
  EXPECT_EQ(link.Channel().FailureKind(), TlsFailure::Certificate);
  const platform::TlsFacts facts = link.Channel().Facts();
  EXPECT_TRUE(facts.haveCertificate);
  EXPECT_FALSE(facts.verified);
  EXPECT_EQ(facts.subject, "CN=localhost");
  EXPECT_EQ(facts.names.dnsNames, std::vector<std::string>{"localhost"});
  ASSERT_EQ(facts.names.ipAddresses.size(), 1u);
  EXPECT_EQ(facts.names.ipAddresses[0].Text(), "127.0.0.1");
  EXPECT_EQ(facts.notBeforeSeconds, 1577836800);  // 2020-01-01 00:00:00 UTC
  EXPECT_EQ(facts.notAfterSeconds, 1580515200);   // 2020-02-01 00:00:00 UTC
  EXPECT_EQ(facts.sha256, PinnedDigestOf("expired"));
}

TEST(CaFile, AMissingOrEmptyFileIsRefusedBeforeAnyByteIsSent) {
  TlsSettings missing = For("localhost");
  missing.caFile = CertificateFile("no-such-file.pem");
  EXPECT_THROW(platform::SecureChannel::Create(missing), smtpqel::Exception);
  TlsSettings notPem = For("localhost");
  notPem.caFile = CertificateFile("ca.der");
  try {
    platform::SecureChannel::Create(notPem);
    ADD_FAILURE() << "a DER file was taken for a PEM one";
  } catch (const smtpqel::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("holds no PEM certificate"), std::string::npos) << e.what();
  }
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The SHA-1 thumbprint of a test certificate, as the runner computed it.
std::string ThumbprintOf(const std::string& name) {
  const char* file = std::getenv("SMTPQEL_TLS_THUMBPRINTS");
  if (file == nullptr) {
    ADD_FAILURE() << "SMTPQEL_TLS_THUMBPRINTS is not set";
    return {};
  }
  std::ifstream lines(file);
  std::string key, thumbprint;
  while (lines >> key >> thumbprint)
    if (key == name) return thumbprint;
  ADD_FAILURE() << "no thumbprint for " << name;
  return {};
}

// Puts certificates into the current user's "My" store of the test prefix:
// the PFX's with its key, as an administrator's import would, and a DER
// certificate alone; the text of what failed, empty when all is there.
std::string AddToMyStore(const std::string& pfxFile, const std::string& derFile) {
  std::string pfx = FileText(pfxFile);
  const std::string der = FileText(derFile);
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), reinterpret_cast<BYTE*>(pfx.data())};
  HCERTSTORE imported = PFXImportCertStore(&blob, L"", CRYPT_USER_KEYSET);
  if (imported == nullptr) return "PFXImportCertStore: error " + std::to_string(GetLastError());
  HCERTSTORE my = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"My");
  std::string failure = my == nullptr ? "the My store: error " + std::to_string(GetLastError()) : "";
  PCCERT_CONTEXT certificate = nullptr;
  int added = 0;
  while (my != nullptr && (certificate = CertEnumCertificatesInStore(imported, certificate)) != nullptr)
    if (!CertAddCertificateContextToStore(my, certificate, CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
      failure = "adding the PFX's certificate: error " + std::to_string(GetLastError());
    else
      ++added;
  if (failure.empty() && added != 1) failure = "the PFX gave " + std::to_string(added) + " certificates, not 1";
  if (my != nullptr &&
      !CertAddEncodedCertificateToStore(my, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                        static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
    failure = "adding " + derFile + ": error " + std::to_string(GetLastError());
  if (my != nullptr) CertCloseStore(my, 0);
  CertCloseStore(imported, 0);
  return failure;
}

// A client certificate, from a PEM file with its key or from the user's
// store by its thumbprint, shown to a server that requires one from the test
// CA: the server's greeting names the certificate it received, so a session
// that went on without ours cannot pass.
TEST(ClientCertificate, AServerThatRequiresOneAcceptsOursFromAFileOrTheStore) {
  ASSERT_EQ(AddToMyStore(CertificateFile("rsa-client.pfx"), CertificateFile("localhost.der")), "");
  const struct {
    const char* form;
    std::string location;
  } cases[] = {{"PKCS#8 key", CertificateFile("rsa-client-pkcs8.pem")},
               {"PKCS#1 key", CertificateFile("rsa-client-pkcs1.pem")},
               {"store", "store:CurrentUser\\My\\" + ThumbprintOf("rsa-client")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    TlsSettings settings = For("localhost");
    settings.clientCertificate = c.location;
    ChannelLink link(PortOf("clientauth"), settings);
    ASSERT_TRUE(link.Connected());
    link.Handshake();
    ASSERT_EQ(link.Channel().State(), TlsState::Open) << link.Channel().FailureText();
    link.ReadUntil([](const std::string& text) { return text.find("\r\n") != std::string::npos; });
    EXPECT_EQ(link.plaintext, "220 hello smtpqel rsa client\r\n");
    link.Channel().Send("EHLO client.test\r\n");
    ASSERT_TRUE(link.Flush());
    link.ReadUntil([](const std::string& text) { return text.find("EHLO client.test\r\n") != std::string::npos; });
    EXPECT_EQ(link.plaintext, "220 hello smtpqel rsa client\r\nEHLO client.test\r\n");
  }
}

TEST(ClientCertificate, WithoutOneTheServerRefusesTheHandshake) {
  ChannelLink link(PortOf("clientauth"), For("localhost"));
  ASSERT_TRUE(link.Connected());
  link.Handshake();
  EXPECT_EQ(link.Channel().State(), TlsState::Failed);
  EXPECT_NE(link.Channel().FailureText().find("the handshake failed"), std::string::npos)
      << link.Channel().FailureText();
  EXPECT_TRUE(link.plaintext.empty()) << link.plaintext;
}

// A file written for the test; removed with the object.
class TestFile {
 public:
  TestFile(const std::string& name, const std::string& text) : path_(CertificateFile(name)) {
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~TestFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The key containers this component made that still exist.
std::vector<std::string> ClientKeyContainers() {
  std::vector<std::string> found;
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
    ADD_FAILURE() << "the AES provider cannot be opened";
    return found;
  }
  char name[1024];
  for (DWORD flag = CRYPT_FIRST;; flag = CRYPT_NEXT) {
    DWORD size = sizeof name;
    if (!CryptGetProvParam(provider, PP_ENUMCONTAINERS, reinterpret_cast<BYTE*>(name), &size, flag)) break;
    if (std::string(name).rfind("smtpqel-client-", 0) == 0) found.emplace_back(name);
  }
  CryptReleaseContext(provider, 0);
  return found;
}

// Why a channel for settings cannot be made; empty when it can.
std::string CreationFailure(const TlsSettings& settings) {
  try {
    platform::SecureChannel::Create(settings);
    return "";
  } catch (const smtpqel::Exception& e) {
    return e.what();
  }
}

// A file that cannot give a certificate with its key is refused before any
// byte is sent, with what is wrong with it, and leaves no key container.
TEST(ClientCertificate, AFileWithoutAMatchingCertificateAndKeyIsRefused) {
  const TestFile otherKey("rsa-client-other-key.pem",
                          FileText(CertificateFile("rsa-client.pem")) + FileText(CertificateFile("other-rsa.key")));
  const struct {
    const char* name;
    std::string file;
    const char* failure;
  } cases[] = {
      {"missing", CertificateFile("no-such-client.pem"), "cannot be opened"},
      {"certificate_only", CertificateFile("rsa-client.pem"), "holds no private key"},
      {"key_only", CertificateFile("rsa-client.key"), "holds no PEM certificate"},
      {"another_key", otherKey.Path(), "does not belong to its certificate"},
      {"ec_key", CertificateFile("client-with-key.pem"), "is not an RSA key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsSettings settings = For("localhost");
    settings.clientCertificate = c.file;
    const std::string failure = CreationFailure(settings);
    EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
  }
  EXPECT_EQ(ClientKeyContainers(), std::vector<std::string>{});
}

// The key goes into a container only for as long as the channel lives.
TEST(ClientCertificate, TheKeyContainerGoesWithTheChannel) {
  TlsSettings settings = For("localhost");
  settings.clientCertificate = CertificateFile("rsa-client-pkcs8.pem");
  {
    const auto channel = platform::SecureChannel::Create(settings);
    EXPECT_EQ(ClientKeyContainers().size(), 1u);
  }
  EXPECT_EQ(ClientKeyContainers(), std::vector<std::string>{});
}

// A store location whose certificate or key is not there is refused before
// any byte is sent.
TEST(ClientCertificate, AStoreLocationWithoutTheCertificateAndItsKeyIsRefused) {
  ASSERT_EQ(AddToMyStore(CertificateFile("rsa-client.pfx"), CertificateFile("localhost.der")), "");
  const struct {
    const char* name;
    std::string location;
    const char* failure;
  } refused[] = {
      {"no_key", "store:CurrentUser\\My\\" + ThumbprintOf("localhost"), "has no private key this user may use"},
      {"not_in_the_store", "store:CurrentUser\\My\\" + std::string(40, '0'), "no certificate with that thumbprint"},
      {"not_a_location", "store:CurrentUser\\Root\\" + ThumbprintOf("rsa-client"), "a certificate store location reads"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    TlsSettings wrong = For("localhost");
    wrong.clientCertificate = c.location;
    const std::string failure = CreationFailure(wrong);
    EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
  }
}

TEST(Facts, NameTheIssuerAndTheValidityOfTheServersCertificate) {
  ChannelLink trusted(PortOf("good"), For("localhost"));
  trusted.Handshake();
  ASSERT_EQ(trusted.Channel().State(), TlsState::Open) << trusted.Channel().FailureText();
  EXPECT_EQ(trusted.Channel().Facts().subject, "CN=localhost");
  EXPECT_EQ(trusted.Channel().Facts().issuer, "O=smtpqel tests, CN=smtpqel test CA");

  // With verification on, the expired certificate would end the handshake in Failed; turning it
  // off lets the session open so that the fixed dates can be compared exactly.
  ChannelLink expired(PortOf("expired"), For("localhost", false));
  expired.Handshake();
  ASSERT_EQ(expired.Channel().State(), TlsState::Open) << expired.Channel().FailureText();
  EXPECT_EQ(expired.Channel().Facts().notBefore, "2020-01-01 00:00:00 UTC");
  EXPECT_EQ(expired.Channel().Facts().notAfter, "2020-02-01 00:00:00 UTC");
}

// The server writes its Finished and the greeting at once, so one read holds
// both: the greeting is the EXTRA of the handshake's last call and must be
// decrypted then, as nothing else will arrive until the client speaks.
TEST(Handshake, DecryptsTheGreetingThatCameWithTheLastHandshakeRecord) {
  ChannelLink link(PortOf("good"), For("localhost"));
  link.Handshake();
  ASSERT_EQ(link.Channel().State(), TlsState::Open) << link.Channel().FailureText();
  EXPECT_EQ(link.plaintext, kGreeting);
}

// One byte per Receive: every record is incomplete many times over before it
// is whole, in the handshake and after it.
TEST(Handshake, CompletesAndDecryptsWhenBytesArriveOneAtATime) {
  ChannelLink link(PortOf("good"), For("localhost"), 1);
  link.Handshake();
  ASSERT_EQ(link.Channel().State(), TlsState::Open) << link.Channel().FailureText();
  link.ReadUntil(HasGreeting);
  EXPECT_EQ(link.plaintext, kGreeting);
  link.Channel().Send("EHLO client.test\r\n");
  // The plaintext still holds the greeting, so the echo is complete at 27 + 18 = 45 bytes.
  link.ReadUntil([](const std::string& text) { return text.size() >= kGreeting.size() + 18; });
  EXPECT_EQ(link.plaintext, kGreeting + "EHLO client.test\r\n");
}

TEST(Handshake, FailsWhenThePeerAnswersWithPlainText) {
  ChannelLink link(PortOf("garbage"), For("localhost"));
  link.Handshake();
  EXPECT_EQ(link.Channel().State(), TlsState::Failed);
  EXPECT_EQ(link.Channel().FailureText(), "the server did not answer in TLS (it sent \"220 plain text, no TLS here\")");
}

TEST(Handshake, RefusesAServerThatStopsAtTls11) {
  // Verification is off so that the certificate cannot be what fails the handshake; the protocol
  // version must be.
  ChannelLink link(PortOf("tls11"), For("localhost", false));
  link.Handshake();
  EXPECT_EQ(link.Channel().State(), TlsState::Failed);
  EXPECT_EQ(link.Channel().FailureText(), "the server offers no TLS version we accept (TLS 1.2 or later)");
}

// Callers treat causes differently: a plain-text answer and a refused
// version each have their kind.
TEST(Handshake, EachFailureHasItsKind) {
  const struct {
    const char* server;
    TlsFailure kind;
  } cases[] = {{"garbage", TlsFailure::NotTls}, {"tls11", TlsFailure::Version}, {"selfsigned", TlsFailure::Certificate}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    ChannelLink link(PortOf(c.server), For("localhost"));
    link.Handshake();
    ASSERT_EQ(link.Channel().State(), TlsState::Failed);
    EXPECT_EQ(link.Channel().FailureKind(), c.kind) << link.Channel().FailureText();
  }
  ChannelLink good(PortOf("good"), For("localhost"));
  good.Handshake();
  ASSERT_EQ(good.Channel().State(), TlsState::Open) << good.Channel().FailureText();
  EXPECT_EQ(good.Channel().FailureKind(), TlsFailure::None);
}

TEST(Records, SendBeforeTheHandshakeEndsIsRefused) {
  ChannelLink link(PortOf("good"), For("localhost"));
  // Start is called without Handshake, so no server answer has been processed when Send is tried.
  link.Channel().Start();
  EXPECT_THROW(link.Channel().Send("too early"), Exception);
}

// The length of every application-data record in bytes (RFC 5246 6.2).
std::vector<std::size_t> RecordLengths(const std::string& wire) {
  std::vector<std::size_t> lengths;
  // Stops when less than a whole header is left. Each pass advances by at least the 5 header
  // bytes, so a zero-length record cannot stall the loop.
  for (std::size_t at = 0; at + kRecordHeader <= wire.size();) {
    EXPECT_EQ(static_cast<unsigned char>(wire[at]), 23u) << "record at " << at;
    // The length is big-endian in header bytes 3 and 4: 0x40 0x18 gives 16384 + 24 = 16408. The
    // casts keep bytes above 0x7F from being sign-extended where char is signed.
    const std::size_t length = (static_cast<unsigned char>(wire[at + 3]) << 8) | static_cast<unsigned char>(wire[at + 4]);
    lengths.push_back(length);
    at += kRecordHeader + length;
  }
  return lengths;
}

TEST(Records, AMebibyteGoesOutInFullRecordsAndComesBackIntact) {
  ChannelLink link(PortOf("good"), For("localhost"));
  link.Handshake();
  ASSERT_EQ(link.Channel().State(), TlsState::Open) << link.Channel().FailureText();
  link.ReadUntil(HasGreeting);
  // Drops the greeting so that the size and content checks below see the echo alone.
  link.plaintext.clear();

  std::string message(1 << 20, '\0');
  // i * 7 alone repeats every 256 bytes, which would make all 16 KiB blocks equal. The i / 251
  // term shifts them: byte 0 is 0 but byte 16384 is 65, so swapped or repeated records show up.
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  link.Channel().Send(message);
  std::string wire;
  link.Channel().TakeOutgoing(wire);
  const std::vector<std::size_t> lengths = RecordLengths(wire);
  // 1048576 / 16384 = 64 records, with no short one at the end.
  ASSERT_EQ(lengths.size(), message.size() / kLargestPlaintext) << "records of 16 KiB each";
  for (std::size_t length : lengths) {
    EXPECT_GT(length, kLargestPlaintext);
    EXPECT_LE(length, kLargestPlaintext + 2048);  // RFC 5246 6.2.3: the most a cipher may add
  }

  // The echo comes back while we still send: a sender of its own keeps
  // both directions moving.
  bool sent = false;
  // The thread uses wire and sent by reference, so sent may be read only after the join.
  std::thread sender([&] { sent = link.SendRaw(wire); });
  link.ReadUntil([&](const std::string& text) { return text.size() >= message.size(); });
  sender.join();
  EXPECT_TRUE(sent);
  ASSERT_EQ(link.plaintext.size(), message.size());
  // EXPECT_TRUE rather than EXPECT_EQ, which would print both megabyte strings on a mismatch.
  EXPECT_TRUE(link.plaintext == message) << "the echo differs from what was sent";
}

TEST(Closing, ThePeersCloseNotifyClosesTheSession) {
  ChannelLink link(PortOf("closing"), For("localhost"));
  link.Handshake();
  // The predicate never holds, so reading does not stop at the greeting and can go on to the
  // peer's close.
  link.ReadUntil([](const std::string&) { return false; });
  EXPECT_EQ(link.Channel().State(), TlsState::Closed) << link.Channel().FailureText();
  EXPECT_EQ(link.plaintext, kGreeting);
  EXPECT_EQ(link.Channel().FailureText(), "");
}

TEST(Closing, ShutdownSendsACloseNotifyThatThePeerAnswers) {
  ChannelLink link(PortOf("good"), For("localhost"));
  link.Handshake();
  link.ReadUntil(HasGreeting);
  ASSERT_EQ(link.Channel().State(), TlsState::Open) << link.Channel().FailureText();
  link.Channel().Shutdown();
  ASSERT_TRUE(link.Channel().HasOutgoing());
  std::string wire;
  link.Channel().TakeOutgoing(wire);
  // Guards the access to wire[0] below.
  ASSERT_GE(wire.size(), kRecordHeader);
  EXPECT_EQ(static_cast<unsigned char>(wire[0]), 21u) << "an alert record";
  // Sending is refused as soon as Shutdown was called, before the peer has answered.
  EXPECT_THROW(link.Channel().Send("after the end"), Exception);
  ASSERT_TRUE(link.SendRaw(wire));
  link.ReadUntil([](const std::string&) { return false; });
  EXPECT_EQ(link.Channel().State(), TlsState::Closed) << link.Channel().FailureText();
  EXPECT_EQ(link.plaintext, kGreeting);
}

}  // namespace
}  // namespace smtpqel::test
