// Self-registration against a private hive: HKEY_CLASSES_ROOT is redirected
// to a fresh key of the test's own for the process, so the test prefix's real
// class registrations are never touched.
#include <gtest/gtest.h>

#include <string>

#include <olectl.h>

#include "ServerLibrary.h"
#include "mailer/MailerClass.h"
#include "automation/Registration.h"

using namespace mailer_test;

namespace {

constexpr const char* kClassKey = "CLSID\\{7C3A90D4-E815-4F2B-A6C3-5B19F0E2D847}";
constexpr const char* kLibraryId = "{F7F0F948-DA6D-4494-AC09-162B5ECB5BB5}";

// What RegisterTypeLib writes for a dispinterface: the standard dispatch
// marshaller (PSDispatch) and the library it is described in.
std::string InterfaceKeys(const std::string& iid, const std::string& name) {
  const std::string key = "Interface\\" + iid;
  const std::string marshaller = " [(default)={00020420-0000-0000-C000-000000000046}]\n";
  return key + " [(default)=" + name + "]\n" + key + "\\ProxyStubClsid" + marshaller + key + "\\ProxyStubClsid32" +
         marshaller + key + "\\TypeLib [(default)=" + kLibraryId + "] [Version=1.0]\n";
}

class PrivateClassesRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = "Software\\smtpqel-tests\\classes-" + std::to_string(GetCurrentProcessId());
    RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hive_,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, hive_), ERROR_SUCCESS);
  }
  void TearDown() override {
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    RegCloseKey(hive_);
    RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
  }

  // Every key below the hive, one line each, with its values: the names as
  // stored (letter case included) and "(default)" for the unnamed value.
  std::string Dump() const { return Dump(hive_, ""); }

 private:
  static std::string Dump(HKEY key, const std::string& name) {
    std::string out;
    if (!name.empty()) {
      out += name;
      char value[1024];
      char data[1024];
      for (DWORD i = 0;; ++i) {
        DWORD valueLength = sizeof value, dataLength = sizeof data, type = 0;
        if (RegEnumValueA(key, i, value, &valueLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataLength) !=
            ERROR_SUCCESS)
          break;
        out += std::string(" [") + (valueLength ? value : "(default)") + (type == REG_SZ ? "=" : "?=") +
               std::string(data, dataLength ? dataLength - 1 : 0) + "]";
      }
      out += "\n";
    }
    char child[256];
    for (DWORD i = 0;; ++i) {
      DWORD length = sizeof child;
      if (RegEnumKeyExA(key, i, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      HKEY sub = nullptr;
      if (RegOpenKeyExA(key, child, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
      out += Dump(sub, name.empty() ? child : name + "\\" + child);
      RegCloseKey(sub);
    }
    return out;
  }

  std::string path_;
  HKEY hive_ = nullptr;
};

}  // namespace

TEST(RegistryEntries, FiveEntriesInTheirOrder) {
  const std::vector<smtpqel::TRegistryEntry> expected{
      {"SMTPqel.Mailer", "SMTP Ole Auto Class"},
      {"SMTPqel.Mailer\\Clsid", "{7C3A90D4-E815-4F2B-A6C3-5B19F0E2D847}"},
      {kClassKey, "SMTP Ole Auto Class"},
      {std::string(kClassKey) + "\\ProgID", "SMTPqel.Mailer"},
      {std::string(kClassKey) + "\\InprocServer32", "C:\\lib\\smtpqel.dll"},
  };
  EXPECT_EQ(smtpqel::RegistryEntriesFor(smtpqel::MailerClass(), "C:\\lib\\smtpqel.dll"), expected);
}

TEST_F(PrivateClassesRoot, RegisterTwiceThenUnregister) {
  const std::string folder = Library().Path.substr(0, Library().Path.rfind('\\'));
  const std::string registered =
      std::string("CLSID\n") + kClassKey + " [(default)=SMTP Ole Auto Class]\n" + kClassKey +
      "\\InprocServer32 [(default)=" + Library().Path + "] [ThreadingModel=Apartment]\n" + kClassKey +
      "\\ProgID [(default)=SMTPqel.Mailer]\n" + kClassKey + "\\TypeLib [(default)=" + kLibraryId + "]\n" +
      kClassKey + "\\Version [(default)=1.0]\n" + kClassKey + "\\VersionIndependentProgID [(default)=SMTPqel.Mailer]\n" +
      "Interface\n" + InterfaceKeys("{16162FB4-853E-4359-9C02-FDC05C62531C}", "_Mailer") +
      InterfaceKeys("{E1A5D22B-C808-479F-8313-B39CEF3BB70B}", "MailerEvents") +
      "SMTPqel.Mailer [(default)=SMTP Ole Auto Class]\n" +
      "SMTPqel.Mailer\\Clsid [(default)={7C3A90D4-E815-4F2B-A6C3-5B19F0E2D847}]\n" +
      "SMTPqel.Mailer\\CurVer [(default)=SMTPqel.Mailer.1]\n" + "SMTPqel.Mailer.1 [(default)=SMTP Ole Auto Class]\n" +
      "SMTPqel.Mailer.1\\Clsid [(default)={7C3A90D4-E815-4F2B-A6C3-5B19F0E2D847}]\n" + "Typelib\n" + "Typelib\\" +
      kLibraryId + "\n" + "Typelib\\" + kLibraryId + "\\1.0 [(default)=SMTPqel mail sender]\n" + "Typelib\\" +
      kLibraryId + "\\1.0\\0\n" + "Typelib\\" + kLibraryId + "\\1.0\\0\\" + (sizeof(void*) == 8 ? "win64" : "win32") + " [(default)=" + Library().Path +
      "]\n" + "Typelib\\" + kLibraryId + "\\1.0\\FLAGS [(default)=8]\n" + "Typelib\\" + kLibraryId +
      "\\1.0\\HELPDIR [(default)=" + folder + "]\n";
  ASSERT_EQ(Dump(), "");
  EXPECT_EQ(Library().RegisterServer(), S_OK);
  EXPECT_EQ(Dump(), registered);
  EXPECT_EQ(Library().RegisterServer(), S_OK);
  EXPECT_EQ(Dump(), registered) << "registering again changes nothing";

  // Keys with subkeys cannot be deleted, so removing all five shows they go
  // deepest first; the shared CLSID, Interface and Typelib keys stay.
  EXPECT_EQ(Library().UnregisterServer(), S_OK);
  EXPECT_EQ(Dump(), "CLSID\nInterface\nTypelib\n");
  EXPECT_EQ(Library().UnregisterServer(), S_OK) << "entries already gone are no failure";
}

TEST_F(PrivateClassesRoot, UnregisterReportsAKeyItCannotRemove) {
  ASSERT_EQ(Library().RegisterServer(), S_OK);
  // A subkey of someone else's under the class key keeps that key in place.
  HKEY extra = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, (std::string(kClassKey) + "\\Other").c_str(), 0, nullptr, 0,
                            KEY_WRITE, nullptr, &extra, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(extra);
  EXPECT_EQ(Library().UnregisterServer(), SELFREG_E_CLASS);
  EXPECT_EQ(Dump(), std::string("CLSID\n") + kClassKey + " [(default)=SMTP Ole Auto Class]\n" + kClassKey +
                       "\\Other\nInterface\nTypelib\n");
}
