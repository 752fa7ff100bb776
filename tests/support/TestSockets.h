// Plain blocking loopback sockets for test peers (BSD sockets natively,
// Winsock in the Windows build). Test code only: the product reaches the
// operating system through platform/ alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace smtpqel::testing_support {

using RawSocket = std::intptr_t;
constexpr RawSocket kNoSocket = -1;

// A socket bound to 127.0.0.1 on a port the system picked, listening; port
// receives the number. kNoSocket on failure.
RawSocket ListenOnLoopback(std::uint16_t& port);
// The same with a listen queue of the given length (servers that many clients
// connect to at once).
RawSocket ListenOnLoopback(std::uint16_t& port, int backlog);
// The same on ::1, with the default queue.
RawSocket ListenOnIPv6Loopback(std::uint16_t& port);
// A blocking connection to 127.0.0.1:port; kNoSocket on failure.
RawSocket ConnectToLoopback(std::uint16_t port);
// A loopback port that was free a moment ago (for servers started by tests).
std::uint16_t FreeLoopbackPort();
// True when the socket becomes readable (data, a connection, or the end)
// within ms milliseconds.
bool WaitReadable(RawSocket socket, int ms);
RawSocket Accept(RawSocket listener);
// Sends every byte; false when the connection failed.
bool SendAll(RawSocket socket, std::string_view bytes);
// Bytes received (> 0), 0 when the peer closed, < 0 on an error.
int Receive(RawSocket socket, char* buffer, int length);
void CloseRawSocket(RawSocket socket);
// Closes with a reset (RST) instead of an orderly close.
void ResetRawSocket(RawSocket socket);

}  // namespace smtpqel::testing_support
