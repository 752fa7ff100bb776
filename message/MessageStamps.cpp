#include "message/MessageStamps.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

namespace smtpqel {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::int64_t MinutesOf(const std::tm& t) {
  return DaysFromCivil(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday)) * 1440 +
         t.tm_hour * 60 + t.tm_min;
}

bool IsAtext(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '/':
    case '=': case '?': case '^': case '_': case '`': case '{': case '|': case '}': case '~':
      return true;
    default:
      return false;
  }
}

// The reentrant forms: no result shared between threads, so no lock, and
// (unlike std::localtime on glibc) no look at the zone file on every call.
void BreakDownTime(std::time_t now, std::tm& local, std::tm& utc) {
#ifdef _WIN32
  localtime_s(&local, &now);
  gmtime_s(&utc, &now);
#else
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
#endif
}

}  // namespace

std::string Rfc5322Date(const std::tm& local, int utcOffsetMinutes) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::int64_t days = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                          static_cast<unsigned>(local.tm_mday));
  const int weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  const char sign = utcOffsetMinutes < 0 ? '-' : '+';
  const int offset = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", kDays[weekday], local.tm_mday,
                kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, sign,
                offset / 60, offset % 60);
  return text;
}

namespace {

// Now, broken down locally, and its offset from UTC in minutes.
std::tm LocalNow(int& utcOffsetMinutes) {
  const std::time_t now = std::time(nullptr);
  std::tm local{}, utc{};
  BreakDownTime(now, local, utc);
  utcOffsetMinutes = static_cast<int>(MinutesOf(local) - MinutesOf(utc));
  return local;
}

}  // namespace

std::string CurrentRfc5322Date() {
  int offset = 0;
  const std::tm local = LocalNow(offset);
  return Rfc5322Date(local, offset);
}

std::string Iso8601Time(const std::tm& local, int utcOffsetMinutes) {
  const char sign = utcOffsetMinutes < 0 ? '-' : '+';
  const int offset = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign, offset / 60, offset % 60);
  return text;
}

std::string CurrentIso8601Time() {
  int offset = 0;
  const std::tm local = LocalNow(offset);
  return Iso8601Time(local, offset);
}

bool IsMessageIdDomain(std::string_view domain) noexcept {
  if (domain.size() >= 2 && domain.front() == '[' && domain.back() == ']') {
    for (unsigned char c : domain.substr(1, domain.size() - 2)) {
      if (c < 33 || c > 126 || c == '[' || c == ']' || c == '\\') return false;
    }
    return true;
  }
  bool expectAtext = true;  // at the start and after each dot
  for (unsigned char c : domain) {
    if (c == '.') {
      if (expectAtext) return false;
      expectAtext = true;
    } else if (IsAtext(c)) {
      expectAtext = false;
    } else {
      return false;
    }
  }
  return !expectAtext;
}

std::string NewMessageId(std::string_view domain) {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t processRandom = [] {
    std::uint64_t value = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      std::random_device device;
      value ^= (std::uint64_t{device()} << 32) | device();
    } catch (...) {
      // No entropy source: the clocks and the counter still keep identifiers apart.
    }
    return value;
  }();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  char unique[80];
  std::snprintf(unique, sizeof unique, "%llx.%llx.%llx", static_cast<unsigned long long>(micros),
                static_cast<unsigned long long>(counter.fetch_add(1) + 1),
                static_cast<unsigned long long>(processRandom));
  std::string id = "<";
  id += unique;
  id += '@';
  id += IsMessageIdDomain(domain) ? domain : std::string_view("localhost");
  id += '>';
  return id;
}

}  // namespace smtpqel
