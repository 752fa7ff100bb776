// The server library under test, loaded the way a client loads it (by path,
// exports looked up by name), and the objects it hands out.
#pragma once

#include <string>

#include <windows.h>
#include <objbase.h>

namespace mailer_test {

// {7C3A90D4-E815-4F2B-A6C3-5B19F0E2D847}
extern const CLSID kMailerClassId;

struct ServerLibrary {
  HMODULE Module = nullptr;
  std::string Path;  // as GetModuleFileNameA reports it
  HRESULT(STDAPICALLTYPE* GetClassObject)(REFCLSID, REFIID, LPVOID*) = nullptr;
  HRESULT(STDAPICALLTYPE* CanUnloadNow)() = nullptr;
  HRESULT(STDAPICALLTYPE* RegisterServer)() = nullptr;
  HRESULT(STDAPICALLTYPE* UnregisterServer)() = nullptr;
  HRESULT(STDAPICALLTYPE* Install)(BOOL, LPCWSTR) = nullptr;
};

// Loaded once per test run; COM is initialised on this thread first.
const ServerLibrary& Library();

// Owns one reference to a COM interface.
template <typename T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      Reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ~Ref() { Reset(); }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  // Hands the reference over to the caller.
  T* Detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  void** out() {
    Reset();
    return reinterpret_cast<void**>(&p_);
  }

 private:
  T* p_ = nullptr;
};

// The class factory of the mailer class (fails the test when there is none).
Ref<IClassFactory> MailerFactory();
// A new mailer object, the caller holding its only reference.
Ref<IDispatch> NewMailer();

}  // namespace mailer_test
