// The client channel against an OpenSSL server in the same process: the
// bytes between them are moved by hand, in pieces as small as one byte, so
// the handshake, record boundaries, refusals and the end of a session are
// seen exactly as the transport would feed them.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "MemoryTlsServer.h"
#include "platform/Exception.h"
#include "platform/SecureChannel.h"
#include "support/TestCertificates.h"

namespace {

using smtpqel::platform::SecureChannel;
using smtpqel::platform::TlsFailure;
using smtpqel::platform::TlsSettings;
using smtpqel::platform::TlsState;
using smtpqel::tests::MemoryTlsServer;
using smtpqel::tests::ServerSettings;

// The most plaintext one TLS record may carry, 2^14 bytes.
constexpr std::size_t kRecordPlaintext = 16384;
// AES-GCM and ChaCha20-Poly1305 add a 16-byte tag, TLS 1.3 one byte of
// content type and TLS 1.2 an 8-byte explicit nonce: far below this.
constexpr std::size_t kRecordOverhead = 64;
// Bounds Exchange, so that two sides that never fall silent fail the test instead of hanging it.
constexpr int kMaxRounds = 50;

std::string CertFolder() { return smtpqel::testing_support::TestCertificateFolder(); }

// Gives the tests matching defaults: Server shows the localhost certificate and Client expects
// that name and trusts ca.pem. A test then changes only the setting it is about.
class SecureChannelTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing certificate folder
  // shows as one clear message and not as a row of failed handshakes.
  void SetUp() override { ASSERT_FALSE(CertFolder().empty()) << "make-test-certs failed"; }

  static ServerSettings Server(const std::string& certName = "localhost", int maxVersion = 0) {
    ServerSettings settings;
    settings.certFolder = CertFolder();
    settings.certName = certName;
    settings.maxVersion = maxVersion;
    return settings;
  }

  // A server that offers only versions older than the client accepts.
  static ServerSettings OnlyTls10And11() {
    // The maximum keeps TLS 1.2 and later out, and the lowered security level lets OpenSSL offer
    // the old versions at all. The client's refusal is thus about the version and nothing else.
    ServerSettings settings = Server();
    settings.legacyCiphers = true;
    settings.minVersion = TLS1_VERSION;
    settings.maxVersion = TLS1_1_VERSION;
    return settings;
  }

  static TlsSettings Client(const std::string& host = "localhost", bool verify = true) {
    TlsSettings settings;
    settings.hostName = host;
    settings.verifyCertificate = verify;
    // Tests that need an issuer the client does not know clear this field afterwards.
    settings.caFile = CertFolder() + "/ca.pem";
    return settings;
  }
};

// Moves bytes both ways until neither side has more to say; what the server
// sends reaches the client in pieces of `piece` bytes (0: all at once).
void Exchange(SecureChannel& client, MemoryTlsServer& server, std::size_t piece = 0) {
  // Each round carries the client's bytes over first, then the server's answer. What the client
  // says to that answer is collected at the start of the next round, so the loop may stop only
  // after a round in which both directions were empty.
  for (int round = 0; round < kMaxRounds; ++round) {
    std::string toServer;
    client.TakeOutgoing(toServer);
    if (!toServer.empty()) server.Receive(toServer);
    const std::string toClient = server.TakeOutgoing();
    if (toServer.empty() && toClient.empty()) return;
    // With nothing to deliver and piece 0 the step is 0 too, but the loop below then has no turn,
    // so it cannot spin.
    const std::size_t step = piece == 0 ? toClient.size() : piece;
    // substr shortens the last piece: 10 bytes in steps of 4 arrive as 4, 4 and 2.
    for (std::size_t at = 0; at < toClient.size(); at += step) client.Receive(toClient.substr(at, step));
  }
  ADD_FAILURE() << "the two sides were still talking after " << kMaxRounds << " rounds";
}

// Starts a client and runs the handshake as far as it goes. The result may be open or failed, so
// callers check State() themselves; refusal tests use this helper as well.
std::unique_ptr<SecureChannel> Connect(const TlsSettings& settings, MemoryTlsServer& server, std::size_t piece = 0) {
  auto client = SecureChannel::Create(settings);
  client->Start();
  // An ASSERT is not possible in a function that returns a value, so a missing ClientHello is
  // recorded and the run goes on.
  EXPECT_TRUE(client->HasOutgoing()) << "no ClientHello after Start";
  Exchange(*client, server, piece);
  return client;
}

std::string Plaintext(SecureChannel& client) {
  std::string text;
  client.TakePlaintext(text);
  return text;
}

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // i * 7 alone would repeat every 256 bytes, and each full record would then start alike. The
  // slow term i / 251 shifts the pattern: byte 0 is 0, while byte 16384, the first of a second
  // full block, is 65. Lost, doubled or swapped records therefore change the comparison.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

// The payload lengths of the TLS records in bytes, which must be whole records.
std::vector<std::size_t> RecordLengths(const std::string& bytes) {
  std::vector<std::size_t> lengths;
  std::size_t at = 0;
  // A record starts with five bytes: the type, two of version and two of length. Fewer than five
  // left over cannot be a header, and the check after the loop reports them.
  while (at + 5 <= bytes.size()) {
    // The length is big-endian: 0x40 0x11 gives 16384 + 17 = 16401. The casts keep bytes of 0x80
    // and above from being sign-extended into a negative number.
    const std::size_t length = (static_cast<unsigned char>(bytes[at + 3]) << 8) | static_cast<unsigned char>(bytes[at + 4]);
    lengths.push_back(length);
    at += 5 + length;
  }
  // A last record that is cut short pushes at past the end, and stray bytes leave it before the
  // end; both make this comparison fail.
  EXPECT_EQ(at, bytes.size()) << "the bytes do not end with a whole record";
  return lengths;
}

// ---- Sessions that hold -----------------------------------------------------

struct GoodCase {
  const char* name;
  const char* host;
  // 0 leaves the server at OpenSSL's default maximum, which gives TLS 1.3 here.
  int serverMaxVersion;
  const char* protocol;
  // Empty for an address, since SNI carries host names only.
  const char* expectedSni;
};

// GoogleTest finds this by argument lookup and prints the case's name in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const GoodCase& c, std::ostream* out) { *out << c.name; }

class GoodSessionTest : public SecureChannelTest, public ::testing::WithParamInterface<GoodCase> {};

TEST_P(GoodSessionTest, VerifiesAndCarriesDataBothWays) {
  const GoodCase& c = GetParam();
  MemoryTlsServer server(Server("localhost", c.serverMaxVersion));
  server.Send("220 ready\r\n");  // goes out the moment the handshake ends
  auto client = Connect(Client(c.host), server);

  // Fatal, because the facts and the data checked below mean little without an open session; the
  // failure text says why it did not open.
  ASSERT_EQ(client->State(), TlsState::Open) << client->FailureText();
  EXPECT_EQ(client->FailureText(), "");
  EXPECT_EQ(Plaintext(*client), "220 ready\r\n");
  EXPECT_EQ(server.ServerName(), c.expectedSni);

  const auto facts = client->Facts();
  EXPECT_TRUE(facts.verified);
  EXPECT_EQ(facts.protocol, c.protocol);
  EXPECT_FALSE(facts.cipher.empty());
  EXPECT_EQ(facts.subject, "CN=localhost");
  EXPECT_EQ(facts.issuer, "CN=smtpqel test CA, O=smtpqel tests");
  // Only the form of the start date is checked, whereas the end date below has to match to the
  // second.
  EXPECT_TRUE(std::regex_match(facts.notBefore, std::regex(R"(20\d\d-\d\d-\d\d \d\d:\d\d:\d\d UTC)"))) << facts.notBefore;
  EXPECT_EQ(facts.notAfter, "2099-12-31 23:59:59 UTC");

  // The greeting has shown the direction from server to client; this shows the other one, and that
  // the session is still open afterwards.
  client->Send("EHLO client.example\r\n");
  Exchange(*client, server);
  EXPECT_EQ(server.TakePlaintext(), "EHLO client.example\r\n");
  EXPECT_EQ(client->State(), TlsState::Open);
}

INSTANTIATE_TEST_SUITE_P(Sessions, GoodSessionTest,
                         ::testing::Values(GoodCase{"NameTls13", "localhost", 0, "TLSv1.3", "localhost"},
                                           GoodCase{"NameTls12", "localhost", TLS1_2_VERSION, "TLSv1.2", "localhost"},
                                           GoodCase{"IpLiteral", "127.0.0.1", 0, "TLSv1.3", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A certificate whose only name is an IP address entry is for that address,
// and the client sends no SNI for it.
TEST_F(SecureChannelTest, AnAddressEntryIsForThatAddress) {
  // Unlike the IpLiteral case above, this certificate has no host name to fall back on, so only
  // the address entry can make the check succeed.
  MemoryTlsServer server(Server("address"));
  server.Send("220 ready\r\n");
  auto client = Connect(Client("127.0.0.1"), server);
  ASSERT_EQ(client->State(), TlsState::Open) << client->FailureText();
  EXPECT_TRUE(client->Facts().verified);
  EXPECT_EQ(client->Facts().subject, "CN=127.0.0.1");
  EXPECT_EQ(server.ServerName(), "");
  EXPECT_EQ(Plaintext(*client), "220 ready\r\n");
}

// Every way of cutting the server's bytes into pieces gives the same session:
// the flights, the TLS 1.3 tickets after the handshake, and application
// records that come in the same bytes as the handshake's end.
class RecordSplitTest : public SecureChannelTest, public ::testing::WithParamInterface<int> {};

TEST_P(RecordSplitTest, EveryPieceSizeGivesTheSamePlaintext) {
  // 49177 bytes in all, just over three full records, so the text needs at least four. The short
  // lines at both ends show whether the first or last bytes went missing.
  const std::string sent = "220 ready\r\n" + Pattern(3 * kRecordPlaintext + 5) + "250 end\r\n";
  std::vector<std::size_t> pieces;
  // Sizes 1 to 64 cut the five-byte record headers at every possible place and leave many records
  // spread over a long run of Receive calls.
  for (std::size_t piece = 1; piece <= 64; ++piece) pieces.push_back(piece);
  // 16389 is a header plus 16384 bytes, a little short of a full record with its tag, so the cut
  // falls inside the record's end. 0 hands over everything at once.
  for (std::size_t piece : {100, 1000, 4096, 16389, 0}) pieces.push_back(piece);
  for (std::size_t piece : pieces) {
    SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
    // Each size gets a new server and client, because the cuts must also go through the handshake.
    // The parameter is the highest version the server offers.
    MemoryTlsServer server(Server("localhost", GetParam()));
    server.Send(sent);
    auto client = Connect(Client(), server, piece);
    // Stops at the first size that fails; the trace above tells which one, and comparing nearly 50
    // KB for the remaining sizes would add only noise.
    ASSERT_EQ(client->State(), TlsState::Open) << client->FailureText();
    ASSERT_EQ(Plaintext(*client), sent);
    EXPECT_TRUE(client->Facts().verified);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, RecordSplitTest, ::testing::Values(TLS1_2_VERSION, TLS1_3_VERSION),
                         [](const auto& info) { return info.param == TLS1_2_VERSION ? "Tls12" : "Tls13"; });

TEST_F(SecureChannelTest, LargeSendIsCutIntoRecordsOfAtMost16KiB) {
  MemoryTlsServer server(Server());
  auto client = Connect(Client(), server);
  ASSERT_EQ(client->State(), TlsState::Open) << client->FailureText();

  // 1048583 bytes: 64 full records and 7 bytes more, so the last record is a short one.
  const std::string data = Pattern((1u << 20) + 7);
  client->Send(data);
  std::string wire;
  // Connect has already drained the handshake bytes, so wire starts on a record boundary and holds
  // what this Send produced.
  client->TakeOutgoing(wire);
  const auto lengths = RecordLengths(wire);
  // Rounds up: 1048583 bytes need at least 65 records of 16384. More are allowed, since the
  // channel may cut smaller ones.
  EXPECT_GE(lengths.size(), (data.size() + kRecordPlaintext - 1) / kRecordPlaintext);
  for (std::size_t length : lengths) EXPECT_LE(length, kRecordPlaintext + kRecordOverhead);
  // The lengths alone do not prove the content; the server must also decrypt the same bytes back
  // into the data.
  server.Receive(wire);
  EXPECT_EQ(server.TakePlaintext(), data);
}

TEST_F(SecureChannelTest, ManyRecordsInOneReceiveAreAllDecrypted) {
  MemoryTlsServer server(Server());
  auto client = Connect(Client(), server);
  ASSERT_EQ(client->State(), TlsState::Open) << client->FailureText();

  const std::string data = Pattern((1u << 20) + 7);
  server.Send(data);
  // All the records come in a single call with nothing after them. A client that stopped after the
  // first record would have no later call to prompt it for the rest, and the comparison would
  // fail.
  client->Receive(server.TakeOutgoing());
  EXPECT_EQ(Plaintext(*client), data);
  EXPECT_EQ(client->State(), TlsState::Open);
}

// ---- Certificates refused -----------------------------------------------------

struct RefusedCase {
  // One certificate and one expectation that do not fit together: the server shows certName, the
  // client asks for host, and text is the exact failure text expected.
  const char* name;
  const char* certName;
  const char* host;
  bool trustTestCa;
  const char* text;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedCertificateTest : public SecureChannelTest, public ::testing::WithParamInterface<RefusedCase> {
 protected:
  TlsSettings Settings(bool verify) const {
    TlsSettings settings = Client(GetParam().host, verify);
    // Without a CA file the client has no reason to trust the test CA, so even the good localhost
    // certificate is refused.
    if (!GetParam().trustTestCa) settings.caFile.clear();
    return settings;
  }
};

TEST_P(RefusedCertificateTest, FailsWithTheCauseInWords) {
  MemoryTlsServer server(Server(GetParam().certName));
  auto client = Connect(Settings(true), server);
  EXPECT_EQ(client->State(), TlsState::Failed);
  EXPECT_EQ(client->FailureText(), GetParam().text);
  // The server needs the client's last handshake message to finish. That it is not open shows the
  // client refused during the handshake and did not merely complain afterwards.
  EXPECT_FALSE(server.Open()) << "the server finished a handshake the client refused";
  EXPECT_FALSE(client->Facts().verified);
}

// Runs the same certificates with verification off: the session opens and carries data, but the
// facts must not call the certificate verified, so a caller can still tell the difference.
TEST_P(RefusedCertificateTest, HoldsWithChecksOffButIsNotVerified) {
  MemoryTlsServer server(Server(GetParam().certName));
  server.Send("220 ready\r\n");
  auto client = Connect(Settings(false), server);
  ASSERT_EQ(client->State(), TlsState::Open) << client->FailureText();
  EXPECT_EQ(Plaintext(*client), "220 ready\r\n");
  EXPECT_FALSE(client->Facts().verified);
  EXPECT_FALSE(client->Facts().subject.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, RefusedCertificateTest,
    ::testing::Values(
        RefusedCase{"WrongName", "other", "localhost", true, "the certificate is for other.example, not localhost"},
        RefusedCase{"WrongAddress", "localhost", "127.0.0.2", true,
                    "the certificate is for localhost, 127.0.0.1, not 127.0.0.2"},
        RefusedCase{"Expired", "expired", "localhost", true, "the certificate has expired"},
        RefusedCase{"NotYetValid", "future", "localhost", true, "the certificate is not valid yet"},
        RefusedCase{"SelfSigned", "selfsigned", "localhost", true, "the certificate is not trusted"},
        RefusedCase{"UnknownCa", "unknown", "localhost", true, "the certificate is not trusted"},
        RefusedCase{"TestCaNotGiven", "localhost", "localhost", false, "the certificate is not trusted"},
        // Names count only in a subjectAltName, by the rules of RFC 6125.
        RefusedCase{"NameOnlyInTheCommonName", "cn-only", "localhost", true,
                    "the certificate is for no name in a subjectAltName (its common name localhost is not used), "
                    "not localhost"},
        RefusedCase{"AddressOnlyInTheCommonName", "cn-only-address", "127.0.0.1", true,
                    "the certificate is for no name in a subjectAltName (its common name 127.0.0.1 is not used), "
                    "not 127.0.0.1"},
        RefusedCase{"PartialWildcard", "partial-wildcard", "foo.example.test", true,
                    "the certificate is for f*.example.test, not foo.example.test"},
        RefusedCase{"AddressWrittenAsAName", "dns-address", "127.0.0.1", true,
                    "the certificate is for 127.0.0.1 (as a name, not an address), not 127.0.0.1"},
        RefusedCase{"NameAgainstAnAddressEntry", "address", "localhost", true,
                    "the certificate is for 127.0.0.1, not localhost"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Sessions that break ------------------------------------------------------

TEST_F(SecureChannelTest, ServerOfferingOnlyTls10And11IsRefusedByVersion) {
  // The certificate and the name are the good ones, so the version is the only ground for the
  // refusal.
  MemoryTlsServer server(OnlyTls10And11());
  auto client = Connect(Client(), server);
  EXPECT_EQ(client->State(), TlsState::Failed);
  EXPECT_EQ(client->FailureText(), "the server offers no TLS version we accept (TLS 1.2 or later)");
}

// Under TLS 1.2 the server's alert ends the handshake; under TLS 1.3 the
// client has already finished, so the alert breaks an open session.
TEST_F(SecureChannelTest, ServerAlertIsNamed) {
  const struct {
    int version;
    const char* text;
  } cases[] = {
      {TLS1_2_VERSION, "the server sent a fatal alert (handshake failure)"},
      {TLS1_3_VERSION, "the server sent a fatal alert (certificate required)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ServerSettings settings = Server("localhost", c.version);
    // The client's settings name no certificate of its own, so a server that insists on one has to
    // break off.
    settings.requireClientCertificate = true;
    MemoryTlsServer server(settings);
    // Under TLS 1.3 the client is open for a while inside this call. Exchange goes on until the
    // server's alert has arrived too, so the state read below is Failed for both versions.
    auto client = Connect(Client(), server);
    EXPECT_EQ(client->State(), TlsState::Failed);
    EXPECT_EQ(client->FailureText(), c.text);
  }
}

TEST_F(SecureChannelTest, AnswerThatIsNotTlsFails) {
  // Two answers are plain text. The third looks like a handshake record at first, type 0x16 and
  // version bytes 3 and 3, but claims a length of 0xffff = 65535, far more than a record may hold,
  // so the client must fail without waiting for the rest.
  const std::vector<std::string> answers = {
      "220 mail.example.com ESMTP ready\r\n",
      "HTTP/1.1 400 Bad Request\r\n\r\n",
      std::string("\x16\x03\x03\xff\xff", 5) + std::string(64, 'x'),
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer);
    auto client = SecureChannel::Create(Client());
    client->Start();
    std::string hello;
    client->TakeOutgoing(hello);
    ASSERT_FALSE(hello.empty());
    // 0x16 is the record type of a handshake, which a ClientHello has to begin with.
    EXPECT_EQ(hello[0], '\x16') << "the first bytes are not a handshake record";
    client->Receive(answer);
    EXPECT_EQ(client->State(), TlsState::Failed);
    EXPECT_FALSE(client->FailureText().empty());
    const std::string text = client->FailureText();
    // Failure is final: later bytes must neither revive the channel nor replace the first cause
    // with a follow-up error.
    client->Receive("more bytes after the end");
    EXPECT_EQ(client->State(), TlsState::Failed);
    EXPECT_EQ(client->FailureText(), text);
  }
}

TEST_F(SecureChannelTest, PlainTextGreetingIsNamedNotTls) {
  auto client = SecureChannel::Create(Client());
  client->Start();
  // Read as a record header, the second and third bytes "20" stand where the version belongs,
  // which is why the reason in brackets speaks of a version number.
  client->Receive("220 mail.example.com ESMTP ready\r\n");
  EXPECT_EQ(client->FailureText(), "the server's answer is not TLS (wrong version number)");
}

TEST_F(SecureChannelTest, ForgedRecordInAnOpenSessionFails) {
  MemoryTlsServer server(Server());
  auto client = Connect(Client(), server);
  ASSERT_EQ(client->State(), TlsState::Open) << client->FailureText();
  // An application-data record (0x17) of 0x0020 = 32 zero bytes, which cannot pass the
  // authentication of the session's keys. The explicit length 5 is needed because the header
  // contains a zero byte, at which a plain C string would end.
  client->Receive(std::string("\x17\x03\x03\x00\x20", 5) + std::string(32, '\0'));
  EXPECT_EQ(client->State(), TlsState::Failed);
  EXPECT_FALSE(client->FailureText().empty());
}

// ---- Why a channel failed, as a value -------------------------------------------

// Callers treat the causes differently (a refused certificate will not mend by
// trying again): each way of failing gives its own kind, and a channel that
// holds gives none.
TEST_F(SecureChannelTest, EachFailureHasItsKind) {
  {
    // The expired certificate comes from the trusted test CA and is for the right name, so the
    // kind Certificate covers more than an unknown issuer.
    MemoryTlsServer server(Server("expired"));
    auto client = Connect(Client(), server);
    EXPECT_EQ(client->FailureKind(), TlsFailure::Certificate) << client->FailureText();
  }
  {
    MemoryTlsServer server(OnlyTls10And11());
    auto client = Connect(Client(), server);
    EXPECT_EQ(client->FailureKind(), TlsFailure::Version) << client->FailureText();
  }
  {
    auto client = SecureChannel::Create(Client());
    client->Start();
    client->Receive("220 mail.example.com ESMTP ready\r\n");
    EXPECT_EQ(client->FailureKind(), TlsFailure::NotTls) << client->FailureText();
  }
  {
    MemoryTlsServer server(Server());
    auto client = Connect(Client(), server);
    ASSERT_EQ(client->State(), TlsState::Open) << client->FailureText();
    EXPECT_EQ(client->FailureKind(), TlsFailure::None);
  }
}

// ---- The certificate in view, and pinned ----------------------------------------

// The SHA-256 of a test certificate's DER bytes, read with OpenSSL itself.
std::string DigestOf(const std::string& certName) {
  // The deleters free the file and the certificate on every return below, the early ones included.
  std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file((CertFolder() + "/" + certName + ".pem").c_str(), "r"),
                                                 &BIO_free);
  if (!file) return {};
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr), &X509_free);
  if (!cert) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // X509_digest hashes the DER form, not the PEM text in the file, and gives 32 raw bytes rather
  // than hex digits.
  if (X509_digest(cert.get(), EVP_sha256(), digest, &length) != 1) return {};
  // The length is passed along because a digest may contain zero bytes.
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// A refused certificate stays in view: what it is, for whom, when, and its digest.
TEST_F(SecureChannelTest, ARefusedCertificateIsStillDescribed) {
  MemoryTlsServer server(Server("expired"));
  auto client = Connect(Client(), server);
  ASSERT_EQ(client->State(), TlsState::Failed);
  // Taken after the failure: the facts have to outlast the refusal, so that a user can be shown
  // which certificate was turned down.
  const auto facts = client->Facts();
  EXPECT_TRUE(facts.haveCertificate);
  EXPECT_FALSE(facts.verified);
  EXPECT_EQ(facts.subject, "CN=localhost");
  EXPECT_EQ(facts.names.dnsNames, std::vector<std::string>{"localhost"});
  ASSERT_EQ(facts.names.ipAddresses.size(), 1u);
  EXPECT_EQ(facts.names.ipAddresses[0].Text(), "127.0.0.1");
  // Valid only in January 2020 (make-test-certs): the dates as text and as seconds.
  EXPECT_EQ(facts.notBefore, "2020-01-01 00:00:00 UTC");
  EXPECT_EQ(facts.notAfter, "2020-02-01 00:00:00 UTC");
  // Seconds since 1970 in UTC. The two values differ by 2678400, which is 31 days of 86400
  // seconds.
  EXPECT_EQ(facts.notBeforeSeconds, 1577836800);
  EXPECT_EQ(facts.notAfterSeconds, 1580515200);
  EXPECT_EQ(facts.sha256, DigestOf("expired"));
  // DigestOf returns an empty string when it cannot read the file; the size check keeps two empty
  // digests from passing as equal.
  EXPECT_EQ(facts.sha256.size(), 32u);
}

struct PinCase {
  const char* name;
  const char* certName;  // what the server shows
  const char* pinOf;     // whose digest is pinned
  const char* host;
  bool withTestCa;       // the test CA is trusted too
  const char* failure;   // "" when the session holds
};

void PrintTo(const PinCase& c, std::ostream* out) { *out << c.name; }

class PinnedCertificateTest : public SecureChannelTest, public ::testing::WithParamInterface<PinCase> {};

// Pins the digest of one certificate while the server shows the same or another one. The expected
// text decides the branch: empty means the session must open and carry data, anything else must be
// the exact refusal.
TEST_P(PinnedCertificateTest, OnlyThePinnedCertificateIsTakenAndItsOtherChecksStay) {
  const PinCase& c = GetParam();
  MemoryTlsServer server(Server(c.certName));
  TlsSettings settings = Client(c.host);
  // Without the test CA the pin is the only thing that can make the certificate acceptable.
  if (!c.withTestCa) settings.caFile.clear();
  settings.pinnedSha256 = DigestOf(c.pinOf);
  // Stops here if the certificate could not be read, before a session runs without a proper pin.
  ASSERT_EQ(settings.pinnedSha256.size(), 32u);
  auto client = Connect(settings, server);
  if (std::string(c.failure).empty()) {
    ASSERT_EQ(client->State(), TlsState::Open) << client->FailureText();
    // Holds for the self-signed certificate too: a matching pin counts as verification, in place
    // of a trusted issuer.
    EXPECT_TRUE(client->Facts().verified);
    EXPECT_TRUE(client->Facts().pinned);
    client->Send("EHLO x\r\n");
    Exchange(*client, server);
    EXPECT_EQ(server.TakePlaintext(), "EHLO x\r\n");
  } else {
    EXPECT_EQ(client->State(), TlsState::Failed);
    EXPECT_EQ(client->FailureText(), c.failure);
    EXPECT_EQ(client->FailureKind(), TlsFailure::Certificate);
    EXPECT_FALSE(server.Open());
  }
}

// A pin takes the place of trust in the issuer and of nothing else: the self-signed certificate
// passes with its own pin, but a wrong name, an expired or a not yet valid certificate is refused
// although the pin matches.
INSTANTIATE_TEST_SUITE_P(
    Pins, PinnedCertificateTest,
    ::testing::Values(
        PinCase{"SelfSignedWithItsPin", "selfsigned", "selfsigned", "localhost", false, ""},
        PinCase{"UnknownCaWithItsPin", "unknown", "unknown", "localhost", false, ""},
        PinCase{"TrustedChainWithItsPin", "localhost", "localhost", "localhost", true, ""},
        PinCase{"SelfSignedWithAnotherPin", "selfsigned", "localhost", "localhost", false,
                "the certificate's SHA-256 fingerprint is not the pinned one"},
        // A pin names one certificate: a trusted chain with another is refused too.
        PinCase{"TrustedChainWithAnotherPin", "localhost", "selfsigned", "localhost", true,
                "the certificate's SHA-256 fingerprint is not the pinned one"},
        PinCase{"RightPinWrongName", "other", "other", "localhost", false,
                "the certificate is for other.example, not localhost"},
        PinCase{"RightPinExpired", "expired", "expired", "localhost", false, "the certificate has expired"},
        PinCase{"RightPinNotValidYet", "future", "future", "localhost", false, "the certificate is not valid yet"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The end of a session -----------------------------------------------------

TEST_F(SecureChannelTest, CloseNotifyFromTheServerClosesAfterTheLastBytes) {
  MemoryTlsServer server(Server());
  auto client = Connect(Client(), server);
  ASSERT_EQ(client->State(), TlsState::Open) << client->FailureText();
  // The line and the close are both queued before any byte moves, so the client meets them in one
  // exchange. The text must still be readable once the state is Closed, and an orderly close
  // leaves no failure text.
  server.Send("221 bye\r\n");
  server.Shutdown();
  Exchange(*client, server);
  EXPECT_EQ(Plaintext(*client), "221 bye\r\n");
  EXPECT_EQ(client->State(), TlsState::Closed);
  EXPECT_EQ(client->FailureText(), "");

  // Each direction of a TLS session is closed on its own, so the client can still send its
  // close_notify after receiving the server's.
  client->Shutdown();
  Exchange(*client, server);
  EXPECT_TRUE(server.PeerClosed());
}

TEST_F(SecureChannelTest, ShutdownSendsCloseNotify) {
  MemoryTlsServer server(Server());
  auto client = Connect(Client(), server);
  ASSERT_EQ(client->State(), TlsState::Open) << client->FailureText();
  client->Send("QUIT\r\n");
  // Called straight after Send, with nothing delivered yet: the close_notify has to queue behind
  // QUIT, or the server would see the end before the command.
  client->Shutdown();
  Exchange(*client, server);
  EXPECT_EQ(server.TakePlaintext(), "QUIT\r\n");
  EXPECT_TRUE(server.PeerClosed());
}

// ---- Setting up -----------------------------------------------------------------

TEST_F(SecureChannelTest, UnusableCaFileRaisesNamingTheFile) {
  const std::string notPem = CertFolder() + "/not-a-certificate.txt";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // Create reads it.
  std::ofstream(notPem) << "this is not a certificate\n";
  // Three different ways to be unusable: no such file, a file without any PEM, and a PEM file that
  // holds a key but no certificate.
  for (const std::string& caFile : {CertFolder() + "/missing.pem", notPem, CertFolder() + "/ca.key"}) {
    SCOPED_TRACE(caFile);
    TlsSettings settings = Client();
    settings.caFile = caFile;
    try {
      SecureChannel::Create(settings);
      // Reached only when Create did not throw; without it an accepted file would let the test
      // pass unnoticed.
      ADD_FAILURE() << "Create accepted the CA file";
    } catch (const smtpqel::Exception& error) {
      EXPECT_NE(error.Message().find(caFile), std::string::npos) << error.Message();
    }
  }
}

TEST(TlsLibraryName, IsNameAndVersionOnly) {
  // regex_match must cover the whole string, so a build date or other text after the three numbers
  // fails.
  EXPECT_TRUE(std::regex_match(smtpqel::platform::TlsLibraryName(), std::regex(R"(OpenSSL 3\.\d+\.\d+)")))
      << smtpqel::platform::TlsLibraryName();
}

}  // namespace
