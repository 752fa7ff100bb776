// Names for the component's phase codes (TSMTP::Status()), as the CLI reads them.
#pragma once

#include <cstdint>

namespace smtpqel::cli::phase {

constexpr std::uint8_t kIdle = 0;
constexpr std::uint8_t kPreparing = 1;   // resolving, creating the socket, connecting
constexpr std::uint8_t kConnected = 2;   // greeting and HELO
constexpr std::uint8_t kClosing = 3;     // QUIT
constexpr std::uint8_t kHeaders = 4;
constexpr std::uint8_t kEnvelope = 5;    // MAIL FROM, RCPT TO, DATA
constexpr std::uint8_t kBody = 6;
constexpr std::uint8_t kAttachments = 7;
constexpr std::uint8_t kCanceled = 8;
constexpr std::uint8_t kEncoding = 9;    // reading and encoding the attachments

}  // namespace smtpqel::cli::phase
