// Self-registration against private hives: HKEY_CLASSES_ROOT (and, for the
// per-user registration, HKEY_CURRENT_USER) is redirected to a fresh key of the
// test's own for the process, so the test prefix's real registrations are
// never touched. An explicit registry view reads the prefix's real registry,
// which must hold no registration of the class (the script suites register
// in prefixes of their own); what the other bitness keeps is tested with both
// DLLs in tests/registration.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <olectl.h>

#include "ServerLibrary.h"
#include "mailer/MailerClass.h"
#include "automation/Registration.h"

using namespace mailer_test;

namespace {

constexpr const char* kClassKey = "CLSID\\{7C3A90D4-E815-4F2B-A6C3-5B19F0E2D847}";
constexpr const char* kClassId = "{7C3A90D4-E815-4F2B-A6C3-5B19F0E2D847}";
constexpr const char* kLibraryId = "{F7F0F948-DA6D-4494-AC09-162B5ECB5BB5}";
// What is left in a classes root once the registration is removed.
constexpr const char* kEmptyRoots = "CLSID\nInterface\nTypelib\n";

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// The keys of one registration below prefix, as PrivateHive::Dump lists them
// (by name), in four parts. First the class key, for the server at path.
std::string ClassKeys(const std::string& prefix, const std::string& path) {
  const std::string classKey = prefix + kClassKey;
  return prefix + "CLSID\n" + classKey + " [(default)=SMTP Ole Auto Class]\n" + classKey +
         "\\InprocServer32 [(default)=" + path + "] [ThreadingModel=Apartment]\n" + classKey +
         "\\ProgID [(default)=SMTPqel.Mailer]\n" + classKey + "\\TypeLib [(default)=" + kLibraryId + "]\n" +
         classKey + "\\Version [(default)=1.0]\n" + classKey + "\\VersionIndependentProgID [(default)=SMTPqel.Mailer]\n";
}

// What RegisterTypeLib writes for the dispinterfaces: the standard dispatch
// marshaller (PSDispatch) and the library each is described in.
std::string InterfaceKeys(const std::string& prefix) {
  const std::string marshaller = " [(default)={00020420-0000-0000-C000-000000000046}]\n";
  std::string out = prefix + "Interface\n";
  for (const auto& [iid, name] : {std::pair{"{16162FB4-853E-4359-9C02-FDC05C62531C}", "_Mailer"},
                                  std::pair{"{E1A5D22B-C808-479F-8313-B39CEF3BB70B}", "MailerEvents"}}) {
    const std::string key = prefix + "Interface\\" + iid;
    out += key + " [(default)=" + name + "]\n" + key + "\\ProxyStubClsid" + marshaller + key + "\\ProxyStubClsid32" +
           marshaller + key + "\\TypeLib [(default)=" + kLibraryId + "] [Version=1.0]\n";
  }
  return out;
}

// The version-independent and the versioned ProgID.
std::string ProgIdKeys(const std::string& prefix) {
  const std::string clsid = std::string(" [(default)=") + kClassId + "]\n";
  return prefix + "SMTPqel.Mailer [(default)=SMTP Ole Auto Class]\n" + prefix + "SMTPqel.Mailer\\Clsid" + clsid +
         prefix + "SMTPqel.Mailer\\CurVer [(default)=SMTPqel.Mailer.1]\n" + prefix +
         "SMTPqel.Mailer.1 [(default)=SMTP Ole Auto Class]\n" + prefix + "SMTPqel.Mailer.1\\Clsid" + clsid;
}

// The type library's entry of this bitness and of the other.
const std::string kOurBitness = sizeof(void*) == 8 ? "win64" : "win32";
const std::string kOtherBitness = sizeof(void*) == 8 ? "win32" : "win64";

// The type library in the file at path, registered for one bitness.
std::string TypelibKeys(const std::string& prefix, const std::string& path, const std::string& bitness = kOurBitness) {
  const std::string key = prefix + "Typelib\\" + kLibraryId;
  return prefix + "Typelib\n" + key + "\n" + key + "\\1.0 [(default)=SMTPqel mail sender]\n" + key + "\\1.0\\0\n" +
         key + "\\1.0\\0\\" + bitness + " [(default)=" + path + "]\n" + key + "\\1.0\\FLAGS [(default)=8]\n" + key +
         "\\1.0\\HELPDIR [(default)=" + FolderOf(path) + "]\n";
}

// The whole registration of the mailer class by the file at path.
std::string RegisteredDump(const std::string& prefix, const std::string& path) {
  return ClassKeys(prefix, path) + InterfaceKeys(prefix) + ProgIdKeys(prefix) + TypelibKeys(prefix, path);
}

// One predefined key (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER) redirected for the
// process to a fresh key of the test's own, and its contents as text.
class PrivateHive {
 public:
  PrivateHive(HKEY predefined, const std::string& name)
      : predefined_(predefined),
        path_("Software\\smtpqel-tests\\" + name + "-" + std::to_string(GetCurrentProcessId())) {
    RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hive_,
                              nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegOverridePredefKey(predefined_, hive_), ERROR_SUCCESS);
  }
  ~PrivateHive() {
    RegOverridePredefKey(predefined_, nullptr);
    RegCloseKey(hive_);
    RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
  }
  PrivateHive(const PrivateHive&) = delete;
  PrivateHive& operator=(const PrivateHive&) = delete;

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

  HKEY predefined_;
  std::string path_;
  HKEY hive_ = nullptr;
};

// HKEY_CLASSES_ROOT redirected, so the test prefix's real class registrations
// are never touched.
class PrivateClassesRoot : public ::testing::Test {
 protected:
  std::string Dump() const { return classes_->Dump(); }

  // Sets the default value of HKEY_CLASSES_ROOT\key, creating the key.
  static void SetDefault(const std::string& key, const std::wstring& value) {
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, Wide(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &created,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(created, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(created);
  }
  static std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

 private:
  std::unique_ptr<PrivateHive> classes_ = std::make_unique<PrivateHive>(HKEY_CLASSES_ROOT, "classes");
};

}  // namespace

TEST(RegistryEntries, EveryEntryInItsOrder) {
  const std::string classKey = kClassKey;
  const std::vector<smtpqel::TRegistryEntry> expected{
      {"SMTPqel.Mailer", "SMTP Ole Auto Class"},
      {"SMTPqel.Mailer\\Clsid", kClassId},
      {classKey, "SMTP Ole Auto Class"},
      {classKey + "\\ProgID", "SMTPqel.Mailer"},
      {classKey + "\\InprocServer32", "C:\\lib\\smtpqel.dll"},
      {classKey + "\\InprocServer32", "Apartment", "ThreadingModel"},
      {classKey + "\\TypeLib", kLibraryId},
      {classKey + "\\Version", "1.0"},
      {classKey + "\\VersionIndependentProgID", "SMTPqel.Mailer"},
      {"SMTPqel.Mailer\\CurVer", "SMTPqel.Mailer.1"},
      {"SMTPqel.Mailer.1", "SMTP Ole Auto Class"},
      {"SMTPqel.Mailer.1\\Clsid", kClassId},
  };
  EXPECT_EQ(smtpqel::RegistryEntriesFor(smtpqel::MailerClass(), "C:\\lib\\smtpqel.dll"), expected);
}

TEST_F(PrivateClassesRoot, RegisterTwiceThenUnregister) {
  const std::string registered = RegisteredDump("", Library().Path);
  ASSERT_EQ(Dump(), "");
  EXPECT_EQ(Library().RegisterServer(), S_OK);
  EXPECT_EQ(Dump(), registered);
  EXPECT_EQ(Library().RegisterServer(), S_OK);
  EXPECT_EQ(Dump(), registered) << "registering again changes nothing";

  // The class, its ProgIDs and the type library go; the shared CLSID,
  // Interface and Typelib keys stay.
  EXPECT_EQ(Library().UnregisterServer(), S_OK);
  EXPECT_EQ(Dump(), kEmptyRoots);
  EXPECT_EQ(Library().UnregisterServer(), S_OK) << "entries already gone are no failure";
}

TEST_F(PrivateClassesRoot, ExtraSubkeysGoWithTheClassKey) {
  ASSERT_EQ(Library().RegisterServer(), S_OK);
  SetDefault(std::string(kClassKey) + "\\Implemented Categories\\{40FC6ED5-2438-11CF-A3DB-080036F12502}", L"");
  SetDefault(std::string(kClassKey) + "\\Other", L"someone else's");
  EXPECT_EQ(Library().UnregisterServer(), S_OK);
  EXPECT_EQ(Dump(), kEmptyRoots);
}

// The type library goes with the class only when its registration for this
// bitness names this file: another copy's library stays, and so does a
// library of ours behind another copy's class. The other bitness's DLL keeps
// the version key and the Interface keys it shares.
TEST_F(PrivateClassesRoot, TheTypeLibraryGoesOnlyWithARegistrationOfThisFile) {
  struct Case {
    const char* What;
    std::string ClassServer;
    std::string LibraryFile;
    std::string OtherBitnessFile;  // empty: no registration of the other bitness
    std::string Left;              // what unregistering leaves; empty: everything stays
  };
  const std::string ours = Library().Path;
  const std::string other = "C:\\other\\smtpqel.dll";
  const Case cases[] = {
      {"both ours", ours, ours, "", kEmptyRoots},
      {"our class, another copy's library", ours, other, "", "CLSID\n" + InterfaceKeys("") + TypelibKeys("", other)},
      {"another copy's class, our library", other, ours, "", ""},
      {"ours beside the other bitness's", ours, ours, other,
       "CLSID\n" + InterfaceKeys("") + TypelibKeys("", other, kOtherBitness)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_EQ(Library().RegisterServer(), S_OK);
    const std::string versionKey = std::string("Typelib\\") + kLibraryId + "\\1.0";
    SetDefault(std::string(kClassKey) + "\\InprocServer32", Wide(c.ClassServer));
    SetDefault(versionKey + "\\0\\" + kOurBitness, Wide(c.LibraryFile));
    SetDefault(versionKey + "\\HELPDIR", Wide(FolderOf(c.OtherBitnessFile.empty() ? c.LibraryFile : c.OtherBitnessFile)));
    if (!c.OtherBitnessFile.empty()) SetDefault(versionKey + "\\0\\" + kOtherBitness, Wide(c.OtherBitnessFile));
    const std::string before = Dump();
    EXPECT_EQ(Library().UnregisterServer(), S_OK);
    EXPECT_EQ(Dump(), c.Left.empty() ? before : c.Left);
    for (const wchar_t* key : {L"CLSID", L"Interface", L"Typelib", L"SMTPqel.Mailer", L"SMTPqel.Mailer.1"})
      RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
  }
}

// Whether unregistering this library removes a class registration that names
// the server by another text.
TEST_F(PrivateClassesRoot, UnregisterRemovesOnlyARegistrationOfThisFile) {
  struct Case {
    const char* What;
    std::string RegisteredPath;
    bool Removed;
  };
  const std::string ours = Library().Path;
  const std::string name = ours.substr(ours.find_last_of('\\'));
  const Case cases[] = {
      {"the same path", ours, true},
      {"the path in other letters' case", Upper(ours), true},
      {"the same file by another spelling", FolderOf(ours) + "\\." + name, true},
      {"another copy", "C:\\other\\smtpqel.dll", false},
      {"a copy that no longer exists next to ours", FolderOf(ours) + "\\gone\\smtpqel.dll", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_EQ(smtpqel::WriteRegistryEntries(smtpqel::TRegistrationScope::Machine,
                                            smtpqel::RegistryEntriesFor(smtpqel::MailerClass(), c.RegisteredPath)),
              S_OK);
    const std::string before = Dump();
    EXPECT_EQ(Library().UnregisterServer(), S_OK);
    EXPECT_EQ(Dump(), c.Removed ? "CLSID\n" : before);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CLSID");
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"SMTPqel.Mailer");
  }
}

TEST_F(PrivateClassesRoot, AProgIdOfAnotherClassStays) {
  SetDefault("SMTPqel.Mailer", L"Someone's mailer");
  SetDefault("SMTPqel.Mailer\\Clsid", L"{00000000-1111-2222-3333-444444444444}");
  const std::string before = Dump();
  EXPECT_EQ(Library().UnregisterServer(), S_OK);
  EXPECT_EQ(Dump(), before);
}

// The old ANSI calls stored "?" for every character outside the code page.
TEST_F(PrivateClassesRoot, PathsOutsideTheAnsiCodePageAreKept) {
  const std::string path = "C:\\\xCE\xA9mega \xE6\x97\xA5\xE6\x9C\xAC\\smtpqel.dll";
  const std::wstring widePath = L"C:\\\u03A9mega \u65E5\u672C\\smtpqel.dll";
  const auto entries = smtpqel::RegistryEntriesFor(smtpqel::MailerClass(), path);
  ASSERT_EQ(smtpqel::WriteRegistryEntries(smtpqel::TRegistrationScope::Machine, entries), S_OK);

  wchar_t stored[MAX_PATH] = {};
  DWORD size = sizeof stored;
  ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, Wide(std::string(kClassKey) + "\\InprocServer32").c_str(), nullptr,
                         RRF_RT_REG_SZ, nullptr, stored, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(stored), widePath);

  EXPECT_EQ(smtpqel::DeleteRegistryEntries(smtpqel::TRegistrationScope::Machine, smtpqel::MailerClass(), entries,
                                           "C:\\?mega ??\\smtpqel.dll"),
            S_OK);
  EXPECT_NE(Dump(), "CLSID\n") << "a path that differs in its non-ANSI characters is another file";
  EXPECT_EQ(
      smtpqel::DeleteRegistryEntries(smtpqel::TRegistrationScope::Machine, smtpqel::MailerClass(), entries, path),
      S_OK);
  EXPECT_EQ(Dump(), "CLSID\n");
}

// "regsvr32 /n /i:user" calls DllInstall(TRUE, "user"); "/u /n /i:user" the same with FALSE.
TEST(UserRegistration, InstallsUnderTheUsersClassesOnly) {
  PrivateHive classes(HKEY_CLASSES_ROOT, "classes");
  PrivateHive user(HKEY_CURRENT_USER, "user");
  const std::string path = Library().Path;
  const std::string userRoots = "Software\\Classes\\CLSID\nSoftware\\Classes\\Interface\nSoftware\\Classes\\Typelib\n";

  EXPECT_EQ(Library().Install(TRUE, L"user"), S_OK);
  EXPECT_EQ(user.Dump(), "Software\nSoftware\\Classes\n" + RegisteredDump("Software\\Classes\\", path));
  EXPECT_EQ(classes.Dump(), "") << "the machine's classes are not touched";

  EXPECT_EQ(Library().Install(FALSE, L"USER"), S_OK);
  EXPECT_EQ(user.Dump(), "Software\nSoftware\\Classes\n" + userRoots);

  EXPECT_EQ(Library().Install(TRUE, L"everyone"), E_INVALIDARG);
  EXPECT_EQ(user.Dump(), "Software\nSoftware\\Classes\n" + userRoots);
  EXPECT_EQ(classes.Dump(), "");

  EXPECT_EQ(Library().Install(TRUE, nullptr), S_OK) << "no scope is the machine's registration";
  EXPECT_EQ(classes.Dump(), RegisteredDump("", path));
  EXPECT_EQ(Library().Install(FALSE, L"machine"), S_OK);
  EXPECT_EQ(classes.Dump(), kEmptyRoots);
}
