/*
 * Carries bytes between a secure channel and a blocking Winsock connection on the loopback. The
 * channel never sees the socket: Flush sends what it has queued, and ReadOnce feeds it what
 * arrived and collects the plaintext. Handshake and ReadUntil alternate the two and flush first,
 * so that the peer has something to answer before the read waits.
 */
#include "tls_win/ChannelLink.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/win32/WindowsHeaders.h"

namespace smtpqel::test {

namespace {

constexpr DWORD kReceiveLimitMs = 10000;
constexpr int kReadSize = 65536;

SOCKET Native(std::uintptr_t socket) { return static_cast<SOCKET>(socket); }

struct WinsockUser {
  WinsockUser() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};

}  // namespace

int TestServerPort(const std::string& kind) {
  const char* file = std::getenv("SMTPQEL_TLS_PORTS");
  if (file == nullptr) return 0;
  std::ifstream ports(file);
  std::string name;
  int port = 0;
  // The file holds pairs of a name and a port split by white space; the first pair with the right
  // name counts.
  while (ports >> name >> port)
    if (name == kind) return port;
  return 0;
}

ChannelLink::ChannelLink(int port, const platform::TlsSettings& settings, std::size_t feed)
    : socket_(INVALID_SOCKET), feed_(feed), channel_(platform::SecureChannel::Create(settings)) {
  // A static local, so Winsock is started once, before the first socket is made.
  static WinsockUser winsock;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return;
  DWORD limit = kReceiveLimitMs;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(s);
    // socket_ stays invalid, which Connected reports; the constructor does not throw for a refused
    // connection.
    return;
  }
  socket_ = s;
}

ChannelLink::~ChannelLink() {
  if (Connected()) closesocket(Native(socket_));
}

bool ChannelLink::Connected() const { return Native(socket_) != INVALID_SOCKET; }

bool ChannelLink::SendRaw(const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    // send may take only part of the bytes, so the loop goes on from where it stopped.
    const int n = ::send(Native(socket_), bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool ChannelLink::Flush() {
  std::string out;
  channel_->TakeOutgoing(out);
  return SendRaw(out);
}

bool ChannelLink::ReadOnce() {
  std::string buffer(kReadSize, '\0');
  const int n = ::recv(Native(socket_), buffer.data(), kReadSize, 0);
  if (n <= 0) return false;
  const std::size_t got = static_cast<std::size_t>(n);
  // With 10 bytes read and a feed of 4 the channel gets 4, 4 and 2.
  const std::size_t piece = feed_ == 0 ? got : feed_;
  for (std::size_t at = 0; at < got; at += piece)
    channel_->Receive(std::string_view(buffer.data() + at, std::min(piece, got - at)));
  channel_->TakePlaintext(plaintext);
  return true;
}

void ChannelLink::Handshake() {
  channel_->Start();
  // Flush comes before the state test, so what the last read made the channel queue goes out even
  // if it has just left Handshaking.
  while (Flush() && channel_->State() == platform::TlsState::Handshaking && ReadOnce()) {
  }
  Flush();
}

void ChannelLink::ReadUntil(const std::function<bool(const std::string&)>& done) {
  while (!done(plaintext) && channel_->State() == platform::TlsState::Open && Flush() && ReadOnce()) {
  }
  // The loop can end straight after a read, before its own Flush, so bytes queued by that read are
  // sent here.
  Flush();
}

}  // namespace smtpqel::test
