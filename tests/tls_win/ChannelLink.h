// A secure channel joined to a blocking loopback connection, for the tests:
// the test moves the bytes itself, so what is tested is the channel and not
// the session above it. Every receive has a time limit, so a channel that
// waits for bytes that never come fails the test instead of holding it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/SecureChannel.h"

namespace smtpqel::test {

// The loopback port of one kind of test server, from the file the server
// wrote (named by SMTPQEL_TLS_PORTS); 0 when it is not there.
int TestServerPort(const std::string& kind);

class ChannelLink {
 public:
  // Connects to 127.0.0.1:port and makes a channel for settings; feed says
  // how many bytes at most go into each Receive (0: each read whole).
  ChannelLink(int port, const platform::TlsSettings& settings, std::size_t feed = 0);
  ~ChannelLink();
  ChannelLink(const ChannelLink&) = delete;
  ChannelLink& operator=(const ChannelLink&) = delete;

  bool Connected() const;
  platform::SecureChannel& Channel() { return *channel_; }

  // Starts the handshake and moves bytes until the channel leaves Handshaking
  // or the connection ends.
  void Handshake();
  // Sends whatever the channel queued; false when the connection refused it.
  bool Flush();
  // Moves bytes both ways until done(plaintext so far) holds, the channel
  // leaves Open, or the connection ends or stays silent.
  void ReadUntil(const std::function<bool(const std::string&)>& done);
  // One read, its bytes fed to the channel; false when the connection ended.
  bool ReadOnce();
  // Sends raw bytes; false when the connection refused them.
  bool SendRaw(const std::string& bytes);

  // Everything decrypted so far.
  std::string plaintext;

 private:
  std::uintptr_t socket_;
  std::size_t feed_;
  std::unique_ptr<platform::SecureChannel> channel_;
};

}  // namespace smtpqel::test
