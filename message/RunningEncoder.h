// The encoder at work, reachable by Cancel for as long as it runs: the
// attachments and the inline images are encoded this way.
#pragma once

namespace smtpqel {

// Points ref at the encoder for the time it works, so that Cancel reaches it.
template <class TEncoder>
class TRunningEncoder {
 public:
  TRunningEncoder(TEncoder*& ref, TEncoder& encoder) : ref_(ref) { ref_ = &encoder; }
  ~TRunningEncoder() { ref_ = nullptr; }
  TRunningEncoder(const TRunningEncoder&) = delete;
  TRunningEncoder& operator=(const TRunningEncoder&) = delete;

 private:
  TEncoder*& ref_;
};

// Runs the encoder with ref pointing at it, the message pass as its
// ProcessMessages; true when a Cancel stopped it.
template <class TEncoder>
bool RunEncoder(TEncoder& encoder, TEncoder*& ref, void (*messagePass)()) {
  TRunningEncoder running(ref, encoder);
  encoder.ProcessMessages = messagePass;
  encoder.Encode();
  return encoder.Canceled;
}

}  // namespace smtpqel
