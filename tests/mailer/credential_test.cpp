// Logins from the Windows Credential Manager (Wine implements it): generic
// credentials stored by the test with CredWriteW, read by the platform
// function and by the mailer's CredentialName.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincred.h>

#include <optional>
#include <string>
#include <vector>

#include "DispatchCalls.h"
#include "ServerLibrary.h"
#include "platform/StoredCredential.h"

using namespace mailer_test;

namespace {

// The credential names this process stores, removed again at the end.
class StoredCredentials : public ::testing::Test {
 protected:
  std::string Name(const std::string& what) const {
    return "smtpqel-test/" + what + "-" + std::to_string(GetCurrentProcessId());
  }
  // Stores a generic credential with this user name (none when null) and blob.
  void Store(const std::string& name, const wchar_t* user, const std::vector<BYTE>& blob) {
    const std::wstring target(name.begin(), name.end());
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<wchar_t*>(target.c_str());
    credential.UserName = const_cast<wchar_t*>(user);
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = const_cast<BYTE*>(blob.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&credential, 0)) << "CredWriteW error " << GetLastError();
    stored_.push_back(target);
  }
  void TearDown() override {
    for (const std::wstring& target : stored_) CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0);
  }

 private:
  std::vector<std::wstring> stored_;
};

// A password as the Credential Manager and cmdkey store it: UTF-16, no terminator.
std::vector<BYTE> Utf16Blob(const std::wstring& password) {
  const auto* bytes = reinterpret_cast<const BYTE*>(password.data());
  return {bytes, bytes + password.size() * sizeof(wchar_t)};
}

std::string ReadError(const std::string& name) {
  try {
    smtpqel::platform::ReadGenericCredential(name);
  } catch (const smtpqel::platform::ECredentialException& e) {
    return e.Message();
  }
  return "(read)";
}

}  // namespace

TEST_F(StoredCredentials, UserNameAndPasswordAsStored) {
  struct Case {
    const char* What;
    std::wstring Password;
    std::string Expected;  // UTF-8
  };
  const Case cases[] = {
      {"ASCII with blanks", L"pw with  blanks ", "pw with  blanks "},
      {"outside the ANSI code page", L"p\u00e4ss \u65e5\u672c \U0001F511", "p\xC3\xA4ss \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x94\x91"},
      {"empty", L"", ""},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string name = Name("login" + std::to_string(index++));
    Store(name, L"ann.l\u00f6gin@example.org", Utf16Blob(c.Password));
    const smtpqel::platform::TStoredLogin login = smtpqel::platform::ReadGenericCredential(name);
    EXPECT_EQ(login.UserName, "ann.l\xC3\xB6gin@example.org");
    EXPECT_EQ(login.Password, c.Expected);
  }
}

TEST_F(StoredCredentials, ACredentialThatCannotServeIsAClearError) {
  Store(Name("odd"), L"ann", {'a', 'b', 'c'});
  Store(Name("nouser"), nullptr, Utf16Blob(L"secret"));
  EXPECT_EQ(ReadError(Name("missing")),
            "No credential named '" + Name("missing") + "' in the Windows Credential Manager of this user");
  EXPECT_EQ(ReadError(Name("odd")), "The credential '" + Name("odd") + "' holds no text password");
  EXPECT_EQ(ReadError(Name("nouser")), "The credential '" + Name("nouser") + "' has no user name");
}

// The credential is read when SendMail runs, before any connection: a
// missing one is the LastError, not an earlier session's failure.
TEST_F(StoredCredentials, AMissingCredentialIsTheLastErrorOfSendMail) {
  Ref<IDispatch> mailer = MailerFor(L"127.0.0.1:1");
  ASSERT_NE(mailer.get(), nullptr);
  EXPECT_EQ(Read(mailer.get(), L"CredentialName").Value, "Text ''");
  const std::string missingName = Name("missing");
  const std::wstring missing(missingName.begin(), missingName.end());
  EXPECT_EQ(CallMethod(mailer.get(), L"SendMail").Value, "Bool 0") << "a session that fails first";

  ASSERT_EQ(Write(mailer.get(), L"CredentialName", Value::Text(missing.c_str())).Result, S_OK);
  EXPECT_EQ(Read(mailer.get(), L"CredentialName").Value, "Text '" + Name("missing") + "'");
  EXPECT_EQ(CallMethod(mailer.get(), L"SendMail").Value, "Bool 0");
  EXPECT_EQ(Read(mailer.get(), L"LastError").Value,
            "Text 'No credential named '" + Name("missing") +
                "' in the Windows Credential Manager of this user; nothing was sent'");
}
