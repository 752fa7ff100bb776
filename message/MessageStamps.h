// The two header values that make each message unique in time and name: the
// "Date:" value (RFC 5322, 3.3) and the "Message-ID:" value (RFC 5322, 3.6.4).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace smtpqel {

// "Tue, 02 Jan 2024 15:04:05 +0100": a broken-down local time and its offset
// from UTC in minutes (east positive).
std::string Rfc5322Date(const std::tm& local, int utcOffsetMinutes);
// The current local date and time in that form.
std::string CurrentRfc5322Date();
// "2024-01-02T15:04:05+01:00" (ISO 8601 with the zone's offset), for logs.
std::string Iso8601Time(const std::tm& local, int utcOffsetMinutes);
// The current local date and time in that form.
std::string CurrentIso8601Time();

// True when domain can stand on the right of "@" in a message identifier: a
// dot-atom (atext runs joined by single dots) or a bracketed literal.
bool IsMessageIdDomain(std::string_view domain) noexcept;
// "<unique@domain>", unique within this process and, through the clock and a
// random part, across processes and machines. A domain that cannot stand in an
// identifier (empty, blanks, brackets...) is replaced by "localhost".
std::string NewMessageId(std::string_view domain);

}  // namespace smtpqel
