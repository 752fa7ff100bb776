// The TLS read path against arbitrary server bytes, delivered in arbitrary
// pieces, right after the ClientHello went out (what a hostile server or a
// plaintext injection would feed the session). Whatever arrives, the channel
// must neither crash nor open: no certificate can be forged here, so the
// only outcomes are "still handshaking" and "failed with a reason", and no
// plaintext may ever come out.
//
// Input: byte 0 is the piece size (0 means all at once); the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "platform/SecureChannel.h"

using smtpqel::platform::SecureChannel;
using smtpqel::platform::TlsState;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const smtpqel_fuzz::TSettings settings(data, size, 1);
  const std::size_t piece = settings[0] == 0 ? settings.Payload().size() + 1 : settings[0];
  smtpqel::platform::TlsSettings tls;
  tls.hostName = "mail.example.com";
  auto channel = SecureChannel::Create(tls);
  channel->Start();
  std::string out;
  channel->TakeOutgoing(out);
  FUZZ_CHECK(!out.empty());  // the ClientHello

  std::string_view rest = settings.Payload();
  std::string plaintext;
  while (!rest.empty()) {
    const std::string_view bytes = rest.substr(0, piece);
    rest.remove_prefix(bytes.size());
    channel->Receive(bytes);
    channel->TakePlaintext(plaintext);
    out.clear();
    channel->TakeOutgoing(out);
    const TlsState state = channel->State();
    FUZZ_CHECK(state == TlsState::Handshaking || state == TlsState::Failed);
    FUZZ_CHECK(plaintext.empty());
    FUZZ_CHECK((state == TlsState::Failed) == !channel->FailureText().empty());
  }
  return 0;
}
