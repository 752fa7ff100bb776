// The mailer's events through its connection point: a sink of the test's own
// hears Progress(Phase, Percent) during SendMail, on the thread that sends,
// and nothing once it is unadvised; what a connection point refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include "DispatchCalls.h"
#include "ServerLibrary.h"
#include "mailer/MailerClass.h"
#include "support/FakeSmtpPeer.h"

using namespace mailer_test;
using smtpqel::testing_support::FakeSmtpPeer;

namespace {

struct Heard {
  DISPID Event;
  long Phase;
  long Percent;
  DWORD Thread;
  bool operator==(const Heard&) const = default;
};

// A sink that records every call. It answers the events interface and
// IDispatch, as a script host's sink does.
class RecordingSink final : public IDispatch {
 public:
  std::vector<Heard> Calls;
  std::vector<std::string> Problems;  // arguments that were not two VT_I4 values

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == smtpqel::MailerTypes().Events) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the test's stack
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    if (flags != DISPATCH_METHOD || params->cArgs != 2 || params->rgvarg[0].vt != VT_I4 ||
        params->rgvarg[1].vt != VT_I4) {
      Problems.push_back("event " + std::to_string(id) + " with " + std::to_string(params->cArgs) + " arguments");
      return S_OK;
    }
    // Last argument first: rgvarg[1] is Phase.
    Calls.push_back({id, params->rgvarg[1].lVal, params->rgvarg[0].lVal, GetCurrentThreadId()});
    return S_OK;
  }
  ULONG References() const { return refs_; }

 private:
  std::atomic<ULONG> refs_{0};
};

// An object that is no dispatch interface at all.
class PlainUnknown final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    *object = riid == IID_IUnknown ? this : nullptr;
    return *object ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

Ref<IConnectionPoint> EventPoint(IDispatch* mailer) {
  Ref<IConnectionPointContainer> container;
  EXPECT_EQ(mailer->QueryInterface(IID_IConnectionPointContainer, container.out()), S_OK);
  Ref<IConnectionPoint> point;
  if (container.get()) {
    EXPECT_EQ(container->FindConnectionPoint(smtpqel::MailerTypes().Events,
                                             reinterpret_cast<IConnectionPoint**>(point.out())),
              S_OK);
  }
  return point;
}

// A mailer set up to send a short body to the peer.
void Address(IDispatch* mailer, const FakeSmtpPeer& peer) {
  const std::string server = peer.Server();
  const std::wstring wide(server.begin(), server.end());
  ASSERT_EQ(Write(mailer, L"RemoteHost", Value::Text(wide.c_str())).Result, S_OK);
  ASSERT_EQ(Write(mailer, L"FromAddress", Value::Text(L"a@sender.test")).Result, S_OK);
  ASSERT_EQ(Write(mailer, L"Recipient", Value::Text(L"b@rcpt.test")).Result, S_OK);
  ASSERT_EQ(Write(mailer, L"BodyText", Value::Text(L"Hello")).Result, S_OK);
}

// A text file of many lines, removed at the end of the test.
class TextFile {
 public:
  TextFile() {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    path_ = std::wstring(folder) + L"smtpqel-events-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of the attachment\r\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
  }
  ~TextFile() { DeleteFileW(path_.c_str()); }
  const wchar_t* Path() const { return path_.c_str(); }

 private:
  std::wstring path_;
};

}  // namespace

TEST(MailerEvents, ProgressReachesTheSinkOnTheSendingThread) {
  FakeSmtpPeer peer;
  peer.Start();
  Ref<IDispatch> mailer = NewMailer();
  Address(mailer.get(), peer);
  TextFile attachment;
  ASSERT_EQ(CallMethod(mailer.get(), L"AddAttachment", {Value::Text(attachment.Path())}).Result, S_OK);
  Ref<IConnectionPoint> point = EventPoint(mailer.get());
  ASSERT_TRUE(point.get());
  RecordingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);

  const Outcome sent = CallMethod(mailer.get(), L"SendMail");
  EXPECT_EQ(sent.Value, "Bool -1") << Read(mailer.get(), L"LastError").Value;
  EXPECT_TRUE(sink.Problems.empty()) << sink.Problems.front();
  ASSERT_FALSE(sink.Calls.empty());

  // Phases in the order they were first heard: preparing, connected,
  // encoding, envelope, headers, body, attachments, closing, idle.
  std::vector<long> phases;
  std::vector<long> partPercents;  // while the attachment goes out, each value once
  for (const Heard& h : sink.Calls) {
    EXPECT_EQ(h.Event, smtpqel::kMailerProgressEvent);
    EXPECT_EQ(h.Thread, GetCurrentThreadId()) << "an event on another thread";
    if (phases.empty() || phases.back() != h.Phase) phases.push_back(h.Phase);
    if (h.Phase == 7 && (partPercents.empty() || partPercents.back() != h.Percent)) partPercents.push_back(h.Percent);
  }
  EXPECT_EQ(phases, (std::vector<long>{1, 2, 9, 5, 4, 6, 7, 3, 0}));
  // Every tenth of the part's lines, then 0 once the data is out.
  std::vector<long> tenths;
  for (long p = 0; p <= 100; p += 10) tenths.push_back(p);
  tenths.push_back(0);
  EXPECT_EQ(partPercents, tenths);
  EXPECT_EQ(sink.Calls.back(), (Heard{smtpqel::kMailerProgressEvent, 0, 0, GetCurrentThreadId()}));

  EXPECT_EQ(point->Unadvise(cookie), S_OK);
  EXPECT_EQ(sink.References(), 0u) << "the point keeps no reference after Unadvise";
}

TEST(MailerEvents, AnUnadvisedSinkHearsNothing) {
  FakeSmtpPeer peer;
  peer.Start();
  Ref<IDispatch> mailer = NewMailer();
  Address(mailer.get(), peer);
  Ref<IConnectionPoint> point = EventPoint(mailer.get());
  ASSERT_TRUE(point.get());
  RecordingSink gone, staying;
  DWORD goneCookie = 0, stayingCookie = 0;
  ASSERT_EQ(point->Advise(&gone, &goneCookie), S_OK);
  ASSERT_EQ(point->Advise(&staying, &stayingCookie), S_OK);
  EXPECT_NE(goneCookie, stayingCookie);
  ASSERT_EQ(point->Unadvise(goneCookie), S_OK);
  EXPECT_EQ(point->Unadvise(goneCookie), CONNECT_E_NOCONNECTION);

  EXPECT_EQ(CallMethod(mailer.get(), L"SendMail").Value, "Bool -1");
  EXPECT_TRUE(gone.Calls.empty());
  EXPECT_FALSE(staying.Calls.empty());
  // Releasing the object lets go of a sink still advised.
  point.Reset();
  mailer.Reset();
  EXPECT_EQ(staying.References(), 0u);
}

TEST(MailerEvents, WhatTheConnectionPointRefuses) {
  Ref<IDispatch> mailer = NewMailer();
  Ref<IConnectionPointContainer> container;
  ASSERT_EQ(mailer->QueryInterface(IID_IConnectionPointContainer, container.out()), S_OK);
  Ref<IConnectionPoint> other;
  EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, reinterpret_cast<IConnectionPoint**>(other.out())),
            CONNECT_E_NOCONNECTION);
  EXPECT_EQ(other.get(), nullptr);

  Ref<IConnectionPoint> point = EventPoint(mailer.get());
  ASSERT_TRUE(point.get());
  IID iid{};
  ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(IsEqualIID(iid, smtpqel::MailerTypes().Events));
  Ref<IConnectionPointContainer> back;
  ASSERT_EQ(point->GetConnectionPointContainer(reinterpret_cast<IConnectionPointContainer**>(back.out())), S_OK);
  EXPECT_EQ(back.get(), container.get());

  PlainUnknown notASink;
  DWORD cookie = 7;
  EXPECT_EQ(point->Advise(&notASink, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(point->Unadvise(12345), CONNECT_E_NOCONNECTION);
}

TEST(MailerEvents, ReleasingAnObjectThatKeepsItsConnectionFiresNothing) {
  FakeSmtpPeer peer;
  peer.Start();
  Ref<IDispatch> mailer = NewMailer();
  Address(mailer.get(), peer);
  ASSERT_EQ(Write(mailer.get(), L"KeepConnection", Value::Bool(true)).Result, S_OK);
  Ref<IConnectionPoint> point = EventPoint(mailer.get());
  ASSERT_TRUE(point.get());
  RecordingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  ASSERT_EQ(CallMethod(mailer.get(), L"SendMail").Value, "Bool -1");
  const std::size_t heardWhileSending = sink.Calls.size();
  EXPECT_GT(heardWhileSending, 0u);

  // The last reference goes with the connection still open: QUIT is sent
  // while the object is destroyed, and no event reaches the sink from there.
  point.Reset();
  mailer.Reset();
  ASSERT_TRUE(peer.WaitDone(5000));
  EXPECT_EQ(peer.Transcript().back(), "S: 221 bye") << "the kept connection was not ended with QUIT";
  EXPECT_EQ(sink.Calls.size(), heardWhileSending);
  EXPECT_EQ(sink.References(), 0u);
}
