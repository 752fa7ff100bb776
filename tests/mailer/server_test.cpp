// The library as the operating system and COM see it: class objects, the
// class factory, reference counts and the unload query.
#include <gtest/gtest.h>

#include "ServerLibrary.h"

using namespace mailer_test;

namespace {

// {00000000-1111-2222-3333-444455556666}: a class the library does not serve.
const CLSID kOtherClassId = {0x00000000, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

// Each test starts and must end with nothing alive.
class Server : public ::testing::Test {
 protected:
  // S_OK here means that nothing is alive at the start, so an S_FALSE seen later comes from the
  // test itself.
  void SetUp() override { ASSERT_EQ(Library().CanUnloadNow(), S_OK); }
  // Ref variables local to a test body are gone by now, so they need no explicit reset to pass
  // this check.
  void TearDown() override { EXPECT_EQ(Library().CanUnloadNow(), S_OK) << "something was left alive"; }
};

}  // namespace

TEST_F(Server, ClassObjectForTheMailerClass) {
  for (const IID* iid : {&IID_IClassFactory, &IID_IUnknown}) {
    // An IUnknown pointer serves for both requests, because every COM interface begins with the
    // IUnknown methods.
    IUnknown* object = nullptr;
    ASSERT_EQ(Library().GetClassObject(kMailerClassId, *iid, reinterpret_cast<void**>(&object)), S_OK);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Library().CanUnloadNow(), S_FALSE) << "a live factory keeps the library";
    EXPECT_EQ(object->Release(), 0u) << "the caller holds the factory's only reference";
  }
}

TEST_F(Server, ClassObjectRefusals) {
  // A non-null marker that is never dereferenced: finding nullptr afterwards proves that the
  // failed call cleared the output. It is set again before the second call for the same reason.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(Library().GetClassObject(kOtherClassId, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  object = reinterpret_cast<void*>(1);
  // The class is known this time, so the error concerns the interface: the factory has no
  // IDispatch.
  EXPECT_EQ(Library().GetClassObject(kMailerClassId, IID_IDispatch, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

TEST_F(Server, FactoryRefusesAggregation) {
  Ref<IClassFactory> factory = MailerFactory();
  ASSERT_NE(factory.get(), nullptr);
  Ref<IDispatch> outer = NewMailer();
  void* object = reinterpret_cast<void*>(1);
  // COM allows only IID_IUnknown when aggregating, so asking for it leaves the outer object as the
  // sole reason to refuse.
  EXPECT_EQ(factory->CreateInstance(outer.get(), IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
}

TEST_F(Server, FactoryInterfaceRequests) {
  Ref<IClassFactory> factory = MailerFactory();
  ASSERT_NE(factory.get(), nullptr);
  for (const IID* iid : {&IID_IDispatch, &IID_IUnknown}) {
    IUnknown* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, *iid, reinterpret_cast<void**>(&object)), S_OK);
    // AddRef returns the new count, so 2 means that creation handed over a count of 1.
    EXPECT_EQ(object->AddRef(), 2u) << "the client holds exactly one reference";
    object->Release();
    EXPECT_EQ(object->Release(), 0u);
  }
  // An interface the object lacks: no object is left behind.
  void* object = reinterpret_cast<void*>(1);
  // An object leaked by this failure would make the unload query in TearDown return S_FALSE.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  factory.Reset();
}

TEST_F(Server, ObjectInterfacesShareOneCount) {
  Ref<IDispatch> mailer = NewMailer();
  ASSERT_NE(mailer.get(), nullptr);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(mailer->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(mailer.get())) << "one identity";
  // QueryInterface added a reference to the shared count; releasing it leaves the one that mailer
  // holds.
  EXPECT_EQ(unknown->Release(), 1u);
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(mailer->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

TEST_F(Server, UnloadQueryFollowsObjects) {
  Ref<IDispatch> first = NewMailer();
  Ref<IDispatch> second = NewMailer();
  ASSERT_NE(first.get(), second.get()) << "every request makes a new object";
  EXPECT_EQ(Library().CanUnloadNow(), S_FALSE);
  // One object is still alive after this, so the library has to count objects, not just note that
  // one was released.
  first.Reset();
  EXPECT_EQ(Library().CanUnloadNow(), S_FALSE);
  second.Reset();
  EXPECT_EQ(Library().CanUnloadNow(), S_OK);
}

TEST_F(Server, ServerLocksCountAsLiveObjects) {
  Ref<IClassFactory> factory = MailerFactory();
  ASSERT_NE(factory.get(), nullptr);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  // Locks belong to the library and outlive the factory that took them, which is why a factory
  // obtained later can undo them.
  factory.Reset();
  EXPECT_EQ(Library().CanUnloadNow(), S_FALSE) << "two locks, no factory";

  factory = MailerFactory();
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();
  EXPECT_EQ(Library().CanUnloadNow(), S_FALSE) << "one lock left";

  factory = MailerFactory();
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  // A surplus unlock must not let the library go while an object lives.
  Ref<IDispatch> mailer = NewMailer();
  // The locks went 2, 1, 0 before this call. If it took the count to -1, the living mailer would
  // bring the sum back to 0 once the factory is released, and the query would wrongly allow
  // unloading.
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();
  EXPECT_EQ(Library().CanUnloadNow(), S_FALSE);
  mailer.Reset();
}
