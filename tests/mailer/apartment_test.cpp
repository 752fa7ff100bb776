// Two single-threaded worker apartments, each creating its own mailer through
// the registered class (CoCreateInstance, as a script host or an ASP request
// thread does) and sending at the same time: one to a server that accepts and
// never greets, one to a server that greets after a pause. Registered
// apartment-threaded, each object lives on its own thread and the second send
// takes its own time; registered without a threading model (what the class
// had before), both objects live in the main apartment and the second send is
// held behind the silent one. The program registers the DLL in the test
// prefix and leaves it registered apartment-threaded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <windows.h>
#include <objbase.h>

#include "DispatchCalls.h"
#include "ServerLibrary.h"
#include "support/FakeSmtpPeer.h"

using namespace mailer_test;
using smtpqel::testing_support::FakeSmtpPeer;
using smtpqel::testing_support::PeerAction;

namespace {

constexpr int kGreetingDelayMs = 1500;
constexpr int kSilentTimeoutSeconds = 4;
constexpr int kSilentStartsAfterMs = 300;
constexpr const wchar_t* kInprocKey = L"CLSID\\{7C3A90D4-E815-4F2B-A6C3-5B19F0E2D847}\\InprocServer32";

using Clock = std::chrono::steady_clock;

struct SendResult {
  bool Created = false;
  std::string Sent;        // Describe() of SendMail's answer
  std::string LastError;
  double Seconds = 0;      // from the common start to SendMail's return
};

// One worker apartment: creates a mailer, sends to server after startAfterMs.
void SendFromApartment(const std::string& server, int timeoutSeconds, int startAfterMs, Clock::time_point start,
                       SendResult& result) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    Ref<IDispatch> mailer;
    result.Created = SUCCEEDED(CoCreateInstance(kMailerClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                                reinterpret_cast<void**>(mailer.out())));
    if (result.Created) {
      const std::wstring wide(server.begin(), server.end());
      Write(mailer.get(), L"RemoteHost", Value::Text(wide.c_str()));
      Write(mailer.get(), L"FromAddress", Value::Text(L"a@sender.test"));
      Write(mailer.get(), L"Recipient", Value::Text(L"b@rcpt.test"));
      Write(mailer.get(), L"BodyText", Value::Text(L"Hello"));
      Write(mailer.get(), L"Timeout", Value::I4(timeoutSeconds));
      std::this_thread::sleep_until(start + std::chrono::milliseconds(startAfterMs));
      result.Sent = CallMethod(mailer.get(), L"SendMail").Value;
      result.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
      result.LastError = Read(mailer.get(), L"LastError").Value;
    }
  }
  CoUninitialize();
}

struct PairResult {
  SendResult Normal;
  SendResult Silent;
};

// The two sends side by side; this thread (the main apartment) processes
// messages meanwhile, as a host's main thread does.
PairResult SendPair() {
  FakeSmtpPeer normal(15000);
  PeerAction greeting = smtpqel::testing_support::Reply("220 normal.test ready");
  greeting.delayMs = kGreetingDelayMs;
  normal.Greeting(greeting);
  normal.Start();
  FakeSmtpPeer silent(15000);
  silent.Greeting(smtpqel::testing_support::Silence());
  silent.Start();

  PairResult pair;
  const Clock::time_point start = Clock::now();
  std::atomic<int> finished{0};
  const auto worker = [&finished](std::string server, int timeout, int after, Clock::time_point from,
                                  SendResult& out) {
    SendFromApartment(server, timeout, after, from, out);
    ++finished;
  };
  std::thread first(worker, normal.Server(), 30, 0, start, std::ref(pair.Normal));
  std::thread second(worker, silent.Server(), kSilentTimeoutSeconds, kSilentStartsAfterMs, start,
                     std::ref(pair.Silent));
  while (finished < 2) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  first.join();
  second.join();
  return pair;
}

void Report(const char* registration, const PairResult& pair) {
  std::printf("%s: normal send %s after %.2f s, silent send %s after %.2f s (%s)\n", registration,
              pair.Normal.Sent.c_str(), pair.Normal.Seconds, pair.Silent.Sent.c_str(), pair.Silent.Seconds,
              pair.Silent.LastError.c_str());
}

bool SetThreadingModel(const wchar_t* model) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kInprocKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return false;
  LONG status = model ? RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model),
                                       static_cast<DWORD>((wcslen(model) + 1) * sizeof(wchar_t)))
                      : RegDeleteValueW(key, L"ThreadingModel");
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

// Registered in the shared test prefix for each test and removed after it:
// mailer_tests' unregistration asks the prefix's real registry views, where no
// registration of the class may be left.
class RegisteredClass : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Library().RegisterServer(), S_OK); }
  void TearDown() override { EXPECT_EQ(Library().UnregisterServer(), S_OK); }
};

}  // namespace

TEST_F(RegisteredClass, ApartmentThreadedSendsDoNotWaitForEachOther) {
  const PairResult pair = SendPair();
  Report("ThreadingModel=Apartment", pair);
  ASSERT_TRUE(pair.Normal.Created && pair.Silent.Created);
  EXPECT_EQ(pair.Normal.Sent, "Bool -1") << pair.Normal.LastError;
  EXPECT_EQ(pair.Silent.Sent, "Bool 0");
  EXPECT_GE(pair.Silent.Seconds, kSilentTimeoutSeconds) << "the silent server must be waited for";
  // Its own time (the greeting's pause) plus a margin, well short of the
  // silent send's time-out.
  EXPECT_LT(pair.Normal.Seconds, kGreetingDelayMs / 1000.0 + 1.5) << "held behind the silent send";
}

TEST_F(RegisteredClass, WithoutAThreadingModelTheSendsShareOneThread) {
  // The registration the class had before: this shows the pair above can
  // tell the two apart.
  ASSERT_TRUE(SetThreadingModel(nullptr));
  const PairResult pair = SendPair();
  Report("no ThreadingModel", pair);
  ASSERT_TRUE(pair.Normal.Created && pair.Silent.Created);
  EXPECT_EQ(pair.Normal.Sent, "Bool -1") << pair.Normal.LastError;
  EXPECT_GE(pair.Normal.Seconds, kSilentTimeoutSeconds) << "the normal send was not held behind the silent one";
}
