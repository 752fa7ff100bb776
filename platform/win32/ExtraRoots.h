// The roots a CA file adds to the Windows store for one session (--cacert):
// the PEM certificates of the file in a memory store. The chain check offers
// them as an additional store and trusts a chain that ends at one of them,
// the same as the system's roots; the system store itself is not changed.
#pragma once

#include <string>

#include "platform/win32/SecurityHeaders.h"

namespace smtpqel::platform {

class ExtraRoots {
 public:
  ExtraRoots() = default;
  // Reads every certificate of a PEM file. Raises Exception when the file
  // cannot be opened or holds no PEM certificate.
  explicit ExtraRoots(const std::string& pemFile);
  ~ExtraRoots();
  ExtraRoots(const ExtraRoots&) = delete;
  ExtraRoots& operator=(const ExtraRoots&) = delete;

  // The store, or null when no CA file was given.
  HCERTSTORE Store() const { return store_; }
  // Whether certificate is one of the file's.
  bool Holds(PCCERT_CONTEXT certificate) const;

 private:
  HCERTSTORE store_ = nullptr;
};

}  // namespace smtpqel::platform
