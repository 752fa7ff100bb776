// What a script can hand the mailer object that it should not: every property
// (and AddAttachment's argument) written with every kind of variant a script
// engine or another automation client can produce, attachment paths that
// cannot be read, and log paths that cannot be written. Whatever comes in,
// no call crashes, SendMail answers true or false and never raises, a false
// comes with a LastError that says why, and the object stays usable.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/MailSink.h"
#include "MailerCalls.h"
#include "mailer/ServerLibrary.h"

using namespace mailer_stress;
using smtpqel::testing_support::MailSink;
using mailer_test::NewMailer;
using mailer_test::Ref;

namespace {

// An owned VARIANT, with whatever it points at kept alive beside it.
struct OwnedVariant {
  VARIANT Value;
  VARIANT Inner;   // what a VT_BYREF|VT_VARIANT points at
  VARIANT Inner2;  // one more level, for a reference to a reference
  LONG Long = 0;
  BSTR Text = nullptr;
  OwnedVariant() {
    VariantInit(&Value);
    VariantInit(&Inner);
    VariantInit(&Inner2);
  }
  ~OwnedVariant() {
    if (!(Value.vt & VT_BYREF)) VariantClear(&Value);
    VariantClear(&Inner);
    VariantClear(&Inner2);
    SysFreeString(Text);
  }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
};

SAFEARRAY* VariantArray() {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  VARIANT element;
  element.vt = VT_I4;
  element.lVal = 7;
  LONG index = 0;
  SafeArrayPutElement(array, &index, &element);
  element.vt = VT_BSTR;
  element.bstrVal = SysAllocString(L"seven");
  index = 1;
  SafeArrayPutElement(array, &index, &element);
  SysFreeString(element.bstrVal);
  return array;
}

SAFEARRAY* ByteArray() {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 3);
  unsigned char* bytes = nullptr;
  SafeArrayAccessData(array, reinterpret_cast<void**>(&bytes));
  bytes[0] = 'a';
  bytes[1] = 'b';
  bytes[2] = 'c';
  SafeArrayUnaccessData(array);
  return array;
}

// One kind of argument; object is a second mailer object for the object kinds.
struct Kind {
  const char* Name;
  std::function<void(OwnedVariant&, IDispatch* object)> Make;
};

void Plain(OwnedVariant& v, VARTYPE type) { v.Value.vt = type; }

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"Empty", [](OwnedVariant& v, IDispatch*) { Plain(v, VT_EMPTY); }},
      {"Null", [](OwnedVariant& v, IDispatch*) { Plain(v, VT_NULL); }},
      {"I2 3", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_I2; v.Value.iVal = 3; }},
      {"I2 -1", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_I2; v.Value.iVal = -1; }},
      {"I4 70000", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_I4; v.Value.lVal = 70000; }},
      {"I8 2^40", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_I8; v.Value.llVal = 1LL << 40; }},
      {"R8 0.5", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_R8; v.Value.dblVal = 0.5; }},
      {"R8 1.5", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_R8; v.Value.dblVal = 1.5; }},
      {"R8 2.5", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_R8; v.Value.dblVal = 2.5; }},
      {"R8 5.5", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_R8; v.Value.dblVal = 5.5; }},
      {"R8 NaN", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_R8; v.Value.dblVal = std::nan(""); }},
      {"R8 1e300", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_R8; v.Value.dblVal = 1e300; }},
      {"Date", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_DATE; v.Value.date = 45000.5; }},
      {"Currency 2.5", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_CY; v.Value.cyVal.int64 = 25000; }},
      {"Currency 1.5", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_CY; v.Value.cyVal.int64 = 15000; }},
      {"Bool true", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_BOOL; v.Value.boolVal = VARIANT_TRUE; }},
      {"Bool false", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_BOOL; v.Value.boolVal = VARIANT_FALSE; }},
      {"Text empty", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_BSTR; v.Value.bstrVal = SysAllocString(L""); }},
      {"Text 1", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_BSTR; v.Value.bstrVal = SysAllocString(L"1"); }},
      {"Text word", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_BSTR; v.Value.bstrVal = SysAllocString(L"word"); }},
      {"Null BSTR", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_BSTR; v.Value.bstrVal = nullptr; }},
      {"Error (missing)", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_ERROR; v.Value.scode = DISP_E_PARAMNOTFOUND; }},
      {"Object", [](OwnedVariant& v, IDispatch* object) {
         object->AddRef();
         v.Value.vt = VT_DISPATCH;
         v.Value.pdispVal = object;
       }},
      {"Null object", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_DISPATCH; v.Value.pdispVal = nullptr; }},
      {"Unknown", [](OwnedVariant& v, IDispatch* object) {
         object->AddRef();
         v.Value.vt = VT_UNKNOWN;
         v.Value.punkVal = object;
       }},
      {"Array of variants", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_ARRAY | VT_VARIANT; v.Value.parray = VariantArray(); }},
      {"Array of bytes", [](OwnedVariant& v, IDispatch*) { v.Value.vt = VT_ARRAY | VT_UI1; v.Value.parray = ByteArray(); }},
      {"ByRef I2 2", [](OwnedVariant& v, IDispatch*) {
         v.Inner.vt = VT_I2;
         v.Inner.iVal = 2;
         v.Value.vt = VT_BYREF | VT_VARIANT;
         v.Value.pvarVal = &v.Inner;
       }},
      {"ByRef Null", [](OwnedVariant& v, IDispatch*) {
         v.Inner.vt = VT_NULL;
         v.Value.vt = VT_BYREF | VT_VARIANT;
         v.Value.pvarVal = &v.Inner;
       }},
      {"ByRef text", [](OwnedVariant& v, IDispatch*) {
         v.Inner.vt = VT_BSTR;
         v.Inner.bstrVal = SysAllocString(L"by reference");
         v.Value.vt = VT_BYREF | VT_VARIANT;
         v.Value.pvarVal = &v.Inner;
       }},
      {"ByRef array", [](OwnedVariant& v, IDispatch*) {
         v.Inner.vt = VT_ARRAY | VT_VARIANT;
         v.Inner.parray = VariantArray();
         v.Value.vt = VT_BYREF | VT_VARIANT;
         v.Value.pvarVal = &v.Inner;
       }},
      {"ByRef object", [](OwnedVariant& v, IDispatch* object) {
         object->AddRef();
         v.Inner.vt = VT_DISPATCH;
         v.Inner.pdispVal = object;
         v.Value.vt = VT_BYREF | VT_VARIANT;
         v.Value.pvarVal = &v.Inner;
       }},
      {"ByRef ByRef I4", [](OwnedVariant& v, IDispatch*) {
         v.Inner2.vt = VT_I4;
         v.Inner2.lVal = 1;
         v.Inner.vt = VT_BYREF | VT_VARIANT;
         v.Inner.pvarVal = &v.Inner2;
         v.Value.vt = VT_BYREF | VT_VARIANT;
         v.Value.pvarVal = &v.Inner;
       }},
      {"I4 by reference", [](OwnedVariant& v, IDispatch*) {
         v.Long = 1;
         v.Value.vt = VT_BYREF | VT_I4;
         v.Value.plVal = &v.Long;
       }},
      {"BSTR by reference", [](OwnedVariant& v, IDispatch*) {
         v.Text = SysAllocString(L"text by reference");
         v.Value.vt = VT_BYREF | VT_BSTR;
         v.Value.pbstrVal = &v.Text;
       }},
  };
  return kinds;
}

// The properties a script can write, each with a good value to restore, and
// AddAttachment (whose argument is judged the same way).
struct Target {
  const wchar_t* Name;
  bool Method;           // AddAttachment: called, not written
  const wchar_t* Good;   // written back before the check that the object recovered
};

const std::vector<Target>& Targets() {
  static const std::vector<Target> targets = {
      {L"RemoteHost", false, nullptr},  // the sink's address, filled in by the test
      {L"Recipient", false, L"to@rcpt.test"},
      {L"CC", false, L""},
      {L"BCC", false, L""},
      {L"Subject", false, L"recovered"},
      {L"FromName", false, L"Sender"},
      {L"FromAddress", false, L"from@sender.test"},
      {L"BodyText", false, L"recovered body"},
      {L"SMTPLog", false, L""},
      {L"Encoding", false, L"0"},
      {L"Priority", false, L"3"},
      {L"Urgent", false, L"0"},
      {L"AddAttachment", true, nullptr},
  };
  return targets;
}

std::wstring TempFolder(const wchar_t* name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

void RemoveFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveFolder(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

void WriteFile(const std::wstring& path, const std::string& bytes) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// The text a value gives the component; empty when it gives none or fails.
std::wstring TextOf(const VARIANT& value) {
  VARIANT text;
  VariantInit(&text);
  std::wstring result;
  if (SUCCEEDED(VariantChangeTypeEx(&text, const_cast<VARIANT*>(&value), LOCALE_USER_DEFAULT, 0, VT_BSTR)) &&
      text.bstrVal)
    result = text.bstrVal;
  VariantClear(&text);
  return result;
}

std::string HeaderValue(const std::string& data, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  const std::string all = "\r\n" + data;
  const std::size_t at = all.find(key);
  if (at == std::string::npos) return {};
  std::size_t start = at + key.size();
  while (start < all.size() && all[start] == ' ') ++start;  // values are aligned with spaces
  return all.substr(start, all.find("\r\n", start) - start);
}

class BadInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Log files named by odd values ("1", "word", ...) land in a folder of
    // their own, not in the build folder.
    folder_ = new std::wstring(TempFolder(L"smtpqel-bad-input-"));
    SetCurrentDirectoryW(folder_->c_str());
  }
  static void TearDownTestSuite() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    SetCurrentDirectoryW(temp);
    RemoveFolder(*folder_);
    delete folder_;
  }

  Ref<IDispatch> GoodMailer(const std::wstring& server, const std::wstring& subject) {
    Ref<IDispatch> mailer = NewMailer();
    if (!mailer.get()) return mailer;
    EXPECT_EQ(PutText(mailer.get(), L"RemoteHost", server).Result, S_OK);
    EXPECT_EQ(PutText(mailer.get(), L"FromAddress", L"from@sender.test").Result, S_OK);
    EXPECT_EQ(PutText(mailer.get(), L"Recipient", L"to@rcpt.test").Result, S_OK);
    EXPECT_EQ(PutText(mailer.get(), L"Subject", subject).Result, S_OK);
    EXPECT_EQ(PutText(mailer.get(), L"BodyText", L"body of " + subject).Result, S_OK);
    return mailer;
  }

  static std::wstring* folder_;
  MailSink sink_;
};

std::wstring* BadInput::folder_ = nullptr;

// A failed write or call raises the exception report; anything else passes.
void ExpectCleanWriteOutcome(const CallResult& written, const std::string& where) {
  if (written.Result == S_OK) return;
  EXPECT_EQ(written.Result, DISP_E_EXCEPTION) << where;
  EXPECT_EQ(written.Source, L"TMailer") << where;
  EXPECT_FALSE(written.Description.empty()) << where;
  EXPECT_EQ(written.Code, E_FAIL) << where;
}

}  // namespace

TEST_F(BadInput, EveryPropertyWithEveryVariantKindThenSendMail) {
  ASSERT_TRUE(sink_.Listening());
  Ref<IDispatch> other = NewMailer();  // the object handed in as a value
  ASSERT_NE(other.get(), nullptr);
  int caseNumber = 0;
  for (const Target& target : Targets()) {
    for (const Kind& kind : Kinds()) {
      const std::string where = Narrow(target.Name) + " = " + kind.Name;
      SCOPED_TRACE(where);
      const std::wstring subject = L"case " + std::to_wstring(++caseNumber);
      Ref<IDispatch> mailer = GoodMailer(sink_.WideServer(), subject);
      ASSERT_NE(mailer.get(), nullptr);
      OwnedVariant value;
      kind.Make(value, other.get());

      const CallResult written =
          target.Method ? Call(mailer.get(), target.Name, &value.Value) : Put(mailer.get(), target.Name, value.Value);
      ExpectCleanWriteOutcome(written, where);
      if (target.Method && written.Result == S_OK) {
        EXPECT_TRUE(written.True) << where;
      }

      // A server name that a value turns into would be looked up or
      // connected to: only loopback may be reached, so such a RemoteHost is
      // written but not sent to.
      const bool hostName = std::wstring(target.Name) == L"RemoteHost" && written.Result == S_OK &&
                            !TextOf(value.Value).empty();
      if (!hostName) {
        const std::size_t before = sink_.Count();
        const SendResult sent = SendMail(mailer.get());
        ASSERT_EQ(sent.Result, S_OK) << where << ": SendMail raised";
        ASSERT_EQ(sent.Type, VT_BOOL) << where;
        if (sent.Sent) {
          EXPECT_TRUE(sent.LastError.empty()) << where << ": " << Narrow(sent.LastError);
          ASSERT_TRUE(sink_.WaitForCount(before + 1, 5000)) << where << ": reported sent, nothing arrived";
          if (std::wstring(target.Name) != L"Subject") {
            EXPECT_EQ(HeaderValue(sink_.Messages().back().data, "Subject"), Narrow(subject)) << where;
          }
        } else {
          EXPECT_FALSE(sent.LastError.empty()) << where << ": false without a reason";
          EXPECT_NE(sent.LastError, L"Unexpected failure") << where;
          EXPECT_EQ(sink_.Count(), before) << where << ": reported failed, yet a message arrived";
        }
        std::printf("  %-40s write %s%-34s SendMail %s %s\n", where.c_str(),
                    written.Result == S_OK ? "ok" : "raised ", Narrow(written.Description).c_str(),
                    sent.Sent ? "true" : "false", Narrow(sent.LastError).c_str());
      }

      // The object recovers once the value is good again.
      if (target.Method) {
        EXPECT_EQ(Call(mailer.get(), L"ClearAttachments").Result, S_OK);
      } else {
        const std::wstring good = target.Good ? target.Good : sink_.WideServer();
        ASSERT_EQ(PutText(mailer.get(), target.Name, good).Result, S_OK) << where;
      }
      const SendResult again = SendMail(mailer.get());
      EXPECT_EQ(again.Result, S_OK) << where;
      EXPECT_TRUE(again.Sent) << where << ": not usable after the bad value: " << Narrow(again.LastError);
      mailer.Reset();
    }
  }
  EXPECT_EQ(sink_.BrokenSessions(), 0u);
}

namespace {

// An attachment path and whether the file can be read.
struct AttachmentCase {
  const char* Name;
  std::function<std::wstring(const std::wstring& folder)> Path;
  bool Readable;
};

constexpr const char* kNote = "**1 file(s) were attached to this";

}  // namespace

TEST_F(BadInput, AttachmentsThatCannotBeReadGoAsANoteAndReadableOnesArrive) {
  ASSERT_TRUE(sink_.Listening());
  const std::wstring folder = *folder_;
  // CP-1252 letters in the name: a-umlaut, sharp s, e-acute, the euro sign.
  const std::wstring accented = folder + L"\\Gr\u00e4\u00dfe caf\u00e9 \u20ac.txt";
  WriteFile(accented, "accented name content\r\n");
  const std::wstring locked = folder + L"\\locked.txt";
  WriteFile(locked, "locked content\r\n");
  // Opened without sharing: every other open fails with a sharing violation
  // (Wine runs as an administrator, so an access list would not stop it).
  HANDLE lock = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  const bool lockHolds =
      _wfopen(locked.c_str(), L"rb") == nullptr;  // a successful open would leak one FILE: the test fails below anyway
  ASSERT_TRUE(lockHolds) << "an exclusively opened file can still be opened here";

  const std::vector<AttachmentCase> cases = {
      {"empty path", [](const std::wstring&) { return std::wstring(); }, false},
      {"a folder", [](const std::wstring& f) { return f; }, false},
      {"missing file", [](const std::wstring& f) { return f + L"\\no such file.txt"; }, false},
      {"locked file", [&](const std::wstring&) { return locked; }, false},
      {"5,000 characters", [](const std::wstring& f) { return f + L"\\" + std::wstring(5000, L'a') + L".txt"; }, false},
      {"missing, CP-1252 name", [](const std::wstring& f) { return f + L"\\\u00fcber \u20ac.txt"; }, false},
      {"existing, CP-1252 name", [&](const std::wstring&) { return accented; }, true},
  };
  for (const AttachmentCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::wstring subject = std::wstring(L"attachment ") + std::wstring(c.Name, c.Name + std::strlen(c.Name));
    Ref<IDispatch> mailer = GoodMailer(sink_.WideServer(), subject);
    ASSERT_NE(mailer.get(), nullptr);
    const CallResult added = [&] {
      VARIANT path;
      path.vt = VT_BSTR;
      const std::wstring text = c.Path(folder);
      path.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      CallResult r = Call(mailer.get(), L"AddAttachment", &path);
      VariantClear(&path);
      return r;
    }();
    ASSERT_EQ(added.Result, S_OK) << "AddAttachment takes any path";
    const std::size_t before = sink_.Count();
    const SendResult sent = SendMail(mailer.get());
    ASSERT_EQ(sent.Result, S_OK);
    // An attachment that cannot be read does not stop the message: it goes
    // without parts, a note at the end of its body says so.
    EXPECT_TRUE(sent.Sent) << Narrow(sent.LastError);
    EXPECT_TRUE(sent.LastError.empty()) << Narrow(sent.LastError);
    ASSERT_TRUE(sink_.WaitForCount(before + 1, 5000));
    const std::string data = sink_.Messages().back().data;
    if (c.Readable) {
      EXPECT_EQ(data.find(kNote), std::string::npos) << data;
      EXPECT_NE(data.find("accented name content"), std::string::npos) << data;
      // The path is opened by its Unicode name and the part names it in
      // UTF-8 (RFC 2231 in the disposition); through the ANSI code page the
      // euro sign was 0x80.
      EXPECT_NE(data.find(" filename*0*=utf-8''Gr%C3%A4%C3%9Fe%20caf%C3%A9%20%E2%82%AC.txt\r\n"), std::string::npos) << data;
    } else {
      EXPECT_NE(data.find(kNote), std::string::npos) << data;
      EXPECT_EQ(data.find("name="), std::string::npos) << "a part was sent: " << data;
      EXPECT_EQ(data.find("name*"), std::string::npos) << "a part was sent: " << data;
    }
  }

  // Against a port where nothing listens the session fails before any file
  // is read: false, and LastError gives the connection failure (one text
  // for every socket failure, with no numeric code).
  std::uint16_t port = smtpqel::testing_support::FreeLoopbackPort();
  Ref<IDispatch> refused = GoodMailer(L"127.0.0.1:" + std::to_wstring(port), L"refused");
  VARIANT path;
  path.vt = VT_BSTR;
  path.bstrVal = SysAllocString(L"");
  EXPECT_EQ(Call(refused.get(), L"AddAttachment", &path).Result, S_OK);
  VariantClear(&path);
  const SendResult sent = SendMail(refused.get());
  EXPECT_EQ(sent.Result, S_OK);
  EXPECT_FALSE(sent.Sent);
  EXPECT_EQ(sent.LastError, L"connection refused by 127.0.0.1:" + std::to_wstring(port));
  CloseHandle(lock);
}

namespace {

struct LogCase {
  const char* Name;
  std::function<std::wstring(const std::wstring& folder)> Path;
  bool Written;  // the file exists once the object is gone
};

}  // namespace

TEST_F(BadInput, LogPathsThatCannotBeWrittenNeitherFailSendMailNorLeaveRelease) {
  ASSERT_TRUE(sink_.Listening());
  const std::vector<LogCase> cases = {
      {"a folder", [](const std::wstring& f) { return f; }, false},
      {"in a missing folder", [](const std::wstring& f) { return f + L"\\no such folder\\session.log"; }, false},
      {"5,000 characters", [](const std::wstring& f) { return f + L"\\" + std::wstring(5000, L'l') + L".log"; }, false},
      {"CP-1252 name", [](const std::wstring& f) { return f + L"\\Protokoll \u00e4\u20ac.log"; }, true},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::wstring log = c.Path(*folder_);
    Ref<IDispatch> mailer = GoodMailer(sink_.WideServer(), L"log case");
    ASSERT_NE(mailer.get(), nullptr);
    ASSERT_EQ(PutText(mailer.get(), L"SMTPLog", log).Result, S_OK);
    const SendResult sent = SendMail(mailer.get());
    EXPECT_EQ(sent.Result, S_OK);
    // The log is written only when the object goes: the session is not its concern.
    EXPECT_TRUE(sent.Sent) << Narrow(sent.LastError);
    EXPECT_EQ(mailer.Detach()->Release(), 0u) << "Release did not finish";
    const DWORD attributes = GetFileAttributesW(log.c_str());
    if (c.Written) {
      EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "the log was not written under its CP-1252 name";
      DeleteFileW(log.c_str());
    } else if (attributes != INVALID_FILE_ATTRIBUTES) {
      EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY) << "a file appeared where none can be";
    }
  }
  EXPECT_EQ(mailer_test::Library().CanUnloadNow(), S_OK);
}
