// GetContentType and the registry of platform/Registry.h: the
// extension rule over a scripted registry, then the real back end of each
// build (/etc/mime.types natively, the Wine prefix's registry, where
// tests/wine/wine-env.sh registers .txt and .pdf, under Wine).
#include "encoders/ContentType.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Registry.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using smtpqel::ExtractFileExt;
using smtpqel::GetContentType;
using smtpqel::platform::ERegistryException;
using smtpqel::platform::ReadClassesRootString;

TEST(ContentType, ExtractFileExt) {
  struct Case {
    const char* name;
    const char* ext;
  } cases[] = {
      {"file.txt", ".txt"},
      {"FILE.TXT", ".TXT"},  // case kept
      {"C:\\dir.x\\file", ""},  // a backslash after the dot
      {"C:\\dir\\file.pdf", ".pdf"},
      {"noext", ""},
      {"archive.tar.gz", ".gz"},
      {"name.", "."},
      {"dir.x/file", ".x/file"},  // the forward slash is no delimiter
      {"C:file", ""},
      {"C:.txt", ".txt"},
      {"", ""},
      {".profile", ".profile"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
}

// A scripted HKEY_CLASSES_ROOT that records what is asked of it.
struct FakeRegistry {
  std::map<std::string, std::map<std::string, std::string>> keys;
  std::vector<std::string> asked;
  std::optional<std::string> operator()(const std::string& key, const std::string& valueName) {
    asked.push_back(key + "|" + valueName);
    auto found = keys.find(key);
    if (found == keys.end()) return std::nullopt;
    auto value = found->second.find(valueName);
    if (value == found->second.end()) return std::string();
    if (value->second == "<dword>") throw ERegistryException("Invalid data type for '" + valueName + "'");
    return value->second;
  }
};

TEST(ContentType, LookupRules) {
  FakeRegistry registry;
  registry.keys[".txt"]["Content Type"] = "text/plain";
  registry.keys[".gz"]["Content Type"] = "application/gzip";
  registry.keys[".novalue"] = {};
  registry.keys[".empty"]["Content Type"] = "";
  registry.keys[".bad"]["Content Type"] = "<dword>";
  registry.keys[""] = {};  // the root itself: no "Content Type"
  auto lookup = [&](const std::string& name) {
    return GetContentType(name, [&](const std::string& k, const std::string& v) { return registry(k, v); });
  };
  EXPECT_EQ(lookup("notes.txt"), "text/plain");
  EXPECT_EQ(lookup("C:\\mail\\notes.txt"), "text/plain");
  EXPECT_EQ(lookup("NOTES.TXT"), "application/octet-stream");  // asked as written: the fake is case-sensitive
  EXPECT_EQ(lookup("C:\\dir.x\\file"), "application/octet-stream");
  EXPECT_EQ(lookup("noext"), "application/octet-stream");
  EXPECT_EQ(lookup("archive.tar.gz"), "application/gzip");
  EXPECT_EQ(lookup("name."), "application/octet-stream");
  EXPECT_EQ(lookup("a.novalue"), "application/octet-stream");
  EXPECT_EQ(lookup("a.empty"), "application/octet-stream");
  EXPECT_EQ(lookup("a.unknown"), "application/octet-stream");
  EXPECT_EQ(registry.asked, (std::vector<std::string>{
                                ".txt|Content Type", ".txt|Content Type", ".TXT|Content Type", "|Content Type",
                                "|Content Type", ".gz|Content Type", ".|Content Type", ".novalue|Content Type",
                                ".empty|Content Type", ".unknown|Content Type"}));
  try {
    lookup("a.bad");
    ADD_FAILURE() << "no error";
  } catch (const smtpqel::Exception& error) {
    EXPECT_STREQ(error.what(), "Invalid data type for 'Content Type'");
  }
  // The root key holding a value of its own answers names without an extension.
  registry.keys[""]["Content Type"] = "x/root";
  EXPECT_EQ(lookup("noext"), "x/root");
}

// The back end of this build, through GetContentType itself.
TEST(ContentType, SystemRegistry) {
  EXPECT_EQ(GetContentType("report.pdf"), "application/pdf");
  EXPECT_EQ(GetContentType("C:\\mail\\notes.txt"), "text/plain");
  EXPECT_EQ(GetContentType("NOTES.TXT"), "text/plain");  // key names ignore case
  EXPECT_EQ(GetContentType("Report.Pdf"), "application/pdf");
  EXPECT_EQ(GetContentType("C:\\dir.pdf\\file"), "application/octet-stream");
  EXPECT_EQ(GetContentType("name."), "application/octet-stream");
  EXPECT_EQ(GetContentType("noext"), "application/octet-stream");
  EXPECT_EQ(GetContentType("x.no-such-extension-qel"), "application/octet-stream");
  EXPECT_EQ(ReadClassesRootString(".no-such-extension-qel", "Content Type"), std::nullopt);
  EXPECT_EQ(ReadClassesRootString(".txt", "No Such Value"), std::string());
  EXPECT_EQ(ReadClassesRootString("", "Content Type"), std::string());  // the root exists, without the value
}

#ifndef _WIN32
TEST(ContentType, MimeTypesTable) {
  using smtpqel::platform::ReadClassesRootStringFrom;
  const std::string table =
      "# comment line\n"
      "\n"
      "text/plain\t\t\ttxt text   # trailing comment pdf\n"
      "application/x-sh sh\r\n"
      "text/x-sh sh shell\n"
      "application/X-Mixed  MiXeD\n"
      "type/without-extensions\n"
      "   indented/type ind";
  EXPECT_EQ(ReadClassesRootStringFrom(table, ".txt", "Content Type"), "text/plain");
  EXPECT_EQ(ReadClassesRootStringFrom(table, ".TEXT", "Content Type"), "text/plain");
  EXPECT_EQ(ReadClassesRootStringFrom(table, ".txt", "content type"), "text/plain");  // value names ignore case too
  EXPECT_EQ(ReadClassesRootStringFrom(table, ".pdf", "Content Type"), std::nullopt);   // after a comment
  EXPECT_EQ(ReadClassesRootStringFrom(table, ".sh", "Content Type"), "application/x-sh");  // the first type wins
  EXPECT_EQ(ReadClassesRootStringFrom(table, ".shell", "Content Type"), "text/x-sh");
  EXPECT_EQ(ReadClassesRootStringFrom(table, ".mixed", "Content Type"), "application/X-Mixed");  // the type as written
  EXPECT_EQ(ReadClassesRootStringFrom(table, ".ind", "Content Type"), "indented/type");
  EXPECT_EQ(ReadClassesRootStringFrom(table, ".txt", "Other"), std::string());
  EXPECT_EQ(ReadClassesRootStringFrom(table, "txt", "Content Type"), std::nullopt);  // not an extension key
  EXPECT_EQ(ReadClassesRootStringFrom(table, ".", "Content Type"), std::nullopt);
  EXPECT_EQ(ReadClassesRootStringFrom(table, ".txt\\sub", "Content Type"), std::nullopt);
  EXPECT_EQ(ReadClassesRootStringFrom(table, "", "Content Type"), std::string());
  EXPECT_EQ(ReadClassesRootStringFrom("", ".txt", "Content Type"), std::nullopt);
}
#else
// Values of every kind under a key of our own in the Wine prefix's registry.
class RegistryValues : public ::testing::Test {
 protected:
  static constexpr const char* kKey = ".smtpqel-registry-test";
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr), ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key_);
    RegDeleteKeyA(HKEY_CLASSES_ROOT, kKey);
  }
  void Set(const char* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetValueExA(key_, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  }
  HKEY key_ = nullptr;
};

TEST_F(RegistryValues, KindsOfValue) {
  Set("Content Type", REG_SZ, "text/x-test", 12);
  EXPECT_EQ(GetContentType("a.smtpqel-registry-test"), "text/x-test");
  EXPECT_EQ(GetContentType("a.SMTPQEL-Registry-Test"), "text/x-test");
  Set("Content Type", REG_EXPAND_SZ, "%TEMP%\\x", 9);  // not expanded
  EXPECT_EQ(ReadClassesRootString(kKey, "Content Type"), "%TEMP%\\x");
  Set("Content Type", REG_SZ, "cut\0here", 9);  // up to the first zero
  EXPECT_EQ(ReadClassesRootString(kKey, "Content Type"), "cut");
  Set("Content Type", REG_SZ, "", 0);  // size 0
  EXPECT_EQ(GetContentType("a.smtpqel-registry-test"), "application/octet-stream");
  Set("Content Type", REG_BINARY, "", 0);  // size 0 of another type: empty, no error
  EXPECT_EQ(ReadClassesRootString(kKey, "Content Type"), std::string());
  DWORD number = 7;
  Set("Content Type", REG_DWORD, &number, sizeof number);
  try {
    GetContentType("a.smtpqel-registry-test");
    ADD_FAILURE() << "no error";
  } catch (const ERegistryException& error) {
    EXPECT_STREQ(error.what(), "Invalid data type for 'Content Type'");
  }
  RegDeleteValueA(key_, "Content Type");
  EXPECT_EQ(ReadClassesRootString(kKey, "Content Type"), std::string());
  EXPECT_EQ(GetContentType("a.smtpqel-registry-test"), "application/octet-stream");
}
#endif

}  // namespace
