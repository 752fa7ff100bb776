// Which certificate names are for which host, and what a refusal says: the
// rules both TLS back ends decide by, tried without a certificate.
#include <gtest/gtest.h>

#include <string>

#include "platform/CertificateNames.h"

namespace smtpqel::platform {
namespace {

NetAddress Address(const char* text) { return ParseNetAddress(text).value(); }

CertificateNameList Dns(std::vector<std::string> names) { return CertificateNameList{std::move(names), {}, {}}; }

TEST(CertificateNames, HostsMatchOnlyTheEntriesMadeForThem) {
  const struct {
    const char* host;
    CertificateNameList names;
    bool matches;
  } cases[] = {
      {"mail.example.test", Dns({"mail.example.test"}), true},
      {"MAIL.Example.TEST", Dns({"mail.example.test"}), true},
      {"mail.example.test.", Dns({"mail.example.test"}), true},
      {"mail.example.test", Dns({"other.example.test", "mail.example.test"}), true},
      {"mail.example.test", Dns({"example.test"}), false},
      {"mail.example.test", Dns({"mail.example.test.evil"}), false},
      {"mail.example.test", Dns({""}), false},
      // A wildcard is the whole left-most label and stands for one label.
      {"foo.example.test", Dns({"*.example.test"}), true},
      {"FOO.example.test", Dns({"*.EXAMPLE.test"}), true},
      {"a.b.example.test", Dns({"*.example.test"}), false},
      {"example.test", Dns({"*.example.test"}), false},
      {".example.test", Dns({"*.example.test"}), false},
      {"foo.example.test", Dns({"f*.example.test"}), false},
      {"foo.example.test", Dns({"*o.example.test"}), false},
      {"foo.example.test", Dns({"f*o.example.test"}), false},
      {"foo.example.test", Dns({"foo.*.test"}), false},
      {"foo.example.test", Dns({"*.*.test"}), false},
      {"foo.example.test", Dns({"*"}), false},
      {"example.test", Dns({"*.test"}), false},
      {"foo.example.test", Dns({"*example.test"}), false},
      // Names only in the common name count for nothing.
      {"mail.example.test", CertificateNameList{{}, {}, "mail.example.test"}, false},
      {"127.0.0.1", CertificateNameList{{}, {}, "127.0.0.1"}, false},
      // An address matches an address entry only, compared as an address.
      {"127.0.0.1", CertificateNameList{{}, {Address("127.0.0.1")}, {}}, true},
      {"127.0.0.1", CertificateNameList{{"localhost"}, {Address("10.0.0.1"), Address("127.0.0.1")}, {}}, true},
      {"127.0.0.1", Dns({"127.0.0.1"}), false},
      {"127.0.0.1", Dns({"*.0.0.1"}), false},
      {"127.0.0.1", CertificateNameList{{}, {Address("127.0.0.2")}, {}}, false},
      {"::1", CertificateNameList{{}, {Address("0:0:0:0:0:0:0:1")}, {}}, true},
      {"0:0::1", CertificateNameList{{}, {Address("::1")}, {}}, true},
      {"::1", Dns({"::1"}), false},
      {"::ffff:127.0.0.1", CertificateNameList{{}, {Address("127.0.0.1")}, {}}, false},
      // A host name never matches an address entry, even written the same way.
      {"localhost", CertificateNameList{{}, {Address("127.0.0.1")}, {}}, false},
  };
  for (const auto& c : cases) {
    std::string entries;
    for (const auto& name : c.names.dnsNames) entries += "DNS:" + name + " ";
    for (const auto& address : c.names.ipAddresses) entries += "IP:" + address.Text() + " ";
    SCOPED_TRACE(std::string(c.host) + " against " + entries + "CN=" + c.names.commonName);
    EXPECT_EQ(CertificateIsFor(c.host, c.names), c.matches);
  }
}

TEST(CertificateNames, TheRefusalNamesWhatTheCertificateIsForWithoutLookingLikeAMatch) {
  const struct {
    const char* host;
    CertificateNameList names;
    const char* text;
  } cases[] = {
      {"localhost", Dns({"other.example"}), "the certificate is for other.example, not localhost"},
      {"127.0.0.2", CertificateNameList{{"localhost"}, {Address("127.0.0.1")}, {}},
       "the certificate is for localhost, 127.0.0.1, not 127.0.0.2"},
      {"127.0.0.1", CertificateNameList{{}, {}, "127.0.0.1"},
       "the certificate is for no name in a subjectAltName (its common name 127.0.0.1 is not used), not 127.0.0.1"},
      {"127.0.0.1", Dns({"127.0.0.1"}), "the certificate is for 127.0.0.1 (as a name, not an address), not 127.0.0.1"},
      {"foo.example.test", Dns({"f*.example.test"}), "the certificate is for f*.example.test, not foo.example.test"},
      {"localhost", CertificateNameList{}, "the certificate is for no name, not localhost"},
      {"localhost", Dns({std::string("evil\x1b[2J.test")}), "the certificate is for evil?[2J.test, not localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(CertificateIsFor(c.host, c.names));
    EXPECT_EQ(NameMismatchText(c.host, c.names), c.text);
  }
}

}  // namespace
}  // namespace smtpqel::platform
