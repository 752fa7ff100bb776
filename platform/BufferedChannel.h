// What both secure-channel back ends keep alike: the bytes waiting to go to
// the peer, the plaintext waiting to be read, the state, the failure text and
// the facts of the handshake, with the interface's calls that hand them out.
// A back end fills them; only the TLS work itself differs.
#pragma once

#include <string>

#include "platform/SecureChannel.h"

namespace smtpqel::platform {

class BufferedChannel : public SecureChannel {
 public:
  void TakeOutgoing(std::string& out) override {
    out += outgoing_;
    outgoing_.clear();
  }
  void TakePlaintext(std::string& out) override {
    out += plaintext_;
    plaintext_.clear();
  }
  bool HasOutgoing() const override { return !outgoing_.empty(); }
  TlsState State() const override { return state_; }
  std::string FailureText() const override { return state_ == TlsState::Failed ? failure_ : std::string(); }
  TlsFailure FailureKind() const override { return state_ == TlsState::Failed ? failureKind_ : TlsFailure::None; }
  TlsFacts Facts() const override { return facts_; }

 protected:
  TlsState state_ = TlsState::Handshaking;
  std::string outgoing_;
  std::string plaintext_;
  std::string failure_;
  TlsFailure failureKind_ = TlsFailure::Other;
  TlsFacts facts_;
};

}  // namespace smtpqel::platform
