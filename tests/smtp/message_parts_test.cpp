// The small pure pieces of a message: the Date and Message-ID values, the
// multipart boundary, and what parts say about attachment files.
#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "smtp/AttachmentNames.h"
#include "smtp/Boundary.h"
#include "smtp/MessageStamps.h"
#include "smtp/Smtp.h"

namespace smtpqel {
namespace {

std::tm Tm(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(MessageStamps, DatesInRfc5322Form) {
  const struct {
    std::tm local;
    int offset;
    const char* text;
  } cases[] = {
      {Tm(2024, 1, 2, 15, 4, 5), 60, "Tue, 02 Jan 2024 15:04:05 +0100"},
      {Tm(1970, 1, 1, 0, 0, 0), 0, "Thu, 01 Jan 1970 00:00:00 +0000"},
      {Tm(2000, 2, 29, 23, 59, 59), -330, "Tue, 29 Feb 2000 23:59:59 -0530"},
      {Tm(2038, 12, 31, 9, 30, 0), 765, "Fri, 31 Dec 2038 09:30:00 +1245"},
      {Tm(1969, 12, 31, 12, 0, 0), -600, "Wed, 31 Dec 1969 12:00:00 -1000"},
  };
  for (const auto& c : cases) EXPECT_EQ(Rfc5322Date(c.local, c.offset), c.text);
}

TEST(MessageStamps, CurrentDateHasTheShapeOfTheForm) {
  const std::string date = CurrentRfc5322Date();
  ASSERT_EQ(date.size(), 31u) << date;
  EXPECT_EQ(date.substr(3, 2), ", ");
  EXPECT_TRUE(date[26] == '+' || date[26] == '-') << date;
}

TEST(MessageStamps, MessageIdDomains) {
  const struct {
    const char* domain;
    bool usable;
  } cases[] = {{"site", true}, {"mail.example.com", true}, {"[127.0.0.1]", true}, {"a-b_c.d", true},
               {"", false},    {".site", false},           {"site.", false},      {"a..b", false},
               {"a b", false}, {"a>b", false},             {"[a]b]", false},      {"x@y", false}};
  for (const auto& c : cases) EXPECT_EQ(IsMessageIdDomain(c.domain), c.usable) << c.domain;
}

TEST(MessageStamps, MessageIdsAreUniqueAndFallBackToLocalhost) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = NewMessageId("site");
    ASSERT_EQ(id.front(), '<');
    ASSERT_EQ(id.substr(id.size() - 6), "@site>");
    ASSERT_TRUE(seen.insert(id).second) << "repeated " << id;
  }
  for (const char* domain : {"", "bad domain", "a>b"}) {
    const std::string id = NewMessageId(domain);
    EXPECT_EQ(id.substr(id.size() - 11), "@localhost>") << domain;
  }
}

TEST(Boundary, EightDigitsFromZeroToEightDrawnEvenly) {
  std::vector<int> counts(10, 0);
  for (std::uint32_t seed = 0; seed < 2000; ++seed) {
    const std::string boundary = BoundaryFromSeed(seed * 43201u);
    ASSERT_EQ(boundary.size(), 8u);
    for (char c : boundary) {
      ASSERT_GE(c, '0');
      ASSERT_LE(c, '8');
      ++counts[c - '0'];
    }
  }
  // 16,000 digits over nine values: about 1,778 each.
  for (int d = 0; d <= 8; ++d) EXPECT_NEAR(counts[d], 16000 / 9, 200) << "digit " << d;
  EXPECT_EQ(BoundaryFromSeed(12345), BoundaryFromSeed(12345));
  EXPECT_NE(BoundaryFromSeed(12345), BoundaryFromSeed(12346));
}

// What MakeBoundary gives is the boundary of the time of day at the call,
// also when many threads make boundaries at once.
TEST(Boundary, MakeBoundaryIsTheBoundaryOfTheTimeOfDayEvenUnderThreads) {
  constexpr int kThreads = 8, kCalls = 200;
  std::vector<std::vector<bool>> matched(kThreads, std::vector<bool>(kCalls));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &matched] {
      for (int i = 0; i < kCalls; ++i) {
        const std::uint32_t before = MillisecondsSinceUtcMidnight();
        const std::string boundary = MakeBoundary();
        const std::uint32_t after = MillisecondsSinceUtcMidnight();
        bool found = false;
        // Midnight may pass during the call: then the range wraps.
        for (std::uint32_t ms = before; !found; ms = (ms + 1) % 86400000u) {
          found = BoundaryFromSeed(ms) == boundary;
          if (ms == after) break;
        }
        matched[t][i] = found;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kCalls; ++i) ASSERT_TRUE(matched[t][i]) << "thread " << t << " call " << i;
  }
}

TEST(AttachmentNames, FileNameOfPath) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"Report.PDF", "Report.PDF"},
#ifdef _WIN32
      {"C:\\docs\\Report.PDF", "Report.PDF"},
      {"C:Report.PDF", "Report.PDF"},
      {"\\\\server\\share\\a.txt", "a.txt"},
      {"C:\\docs\\", ""},
      {"/home/ann/report.pdf", "/home/ann/report.pdf"},
#else
      {"/home/ann/report.pdf", "report.pdf"},
      {"/srv/report 10:30.pdf", "report 10:30.pdf"},
      {"dir/back\\slash.txt", "back\\slash.txt"},
      {"C:Report.PDF", "C:Report.PDF"},
      {"/srv/docs/", ""},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(FileNameOfPath(c.path), c.name) << c.path;
}

TEST(AttachmentNames, QuotedStringsCannotBreakTheHeader) {
  const struct {
    std::string name;
    const char* quoted;
  } cases[] = {{"Report.PDF", "\"Report.PDF\""},
               {"", "\"\""},
               {"say \"hi\".txt", "\"say \\\"hi\\\".txt\""},
               {"back\\slash", "\"back\\\\slash\""},
               {"two\r\nlines\rand\nmore", "\"two  lines and more\""},
               {std::string("nul\0byte", 8), "\"nul byte\""},
               {"caf\xC3\xA9.txt", "\"caf\xC3\xA9.txt\""}};
  for (const auto& c : cases) EXPECT_EQ(QuotedString(c.name), c.quoted) << c.name;
}

TEST(AttachmentNames, LowerCaseAndTextualTypes) {
  EXPECT_EQ(LowerAscii("ABC.TXT"), "abc.txt");
  EXPECT_EQ(LowerAscii("\xC3\x84rger-Z.Doc"), "\xC3\x84rger-z.doc");
  const struct {
    const char* type;
    bool textual;
  } cases[] = {{"text/plain", true},   {"Text/HTML", true}, {"TEXT/", true},
               {"text", false},        {"texts/x", false},  {"application/pdf", false},
               {"application/octet-stream", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(IsTextualContentType(c.type), c.textual) << c.type;
}

}  // namespace
}  // namespace smtpqel
