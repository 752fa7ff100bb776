// The small pure pieces of a message: the Date and Message-ID values, the
// multipart boundary, and what parts say about attachment files.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "message/AttachmentNames.h"
#include "message/Boundary.h"
#include "message/MessageStamps.h"
#include "smtp/Smtp.h"

namespace smtpqel {
namespace {

// Checks the small functions behind message headers and multipart bodies, mostly as tables of
// input and expected result. Tm builds the times for the date rows from calendar numbers, taking
// 1900 from the year and 1 from the month as std::tm wants. It leaves tm_wday at 0, so the weekday
// in the expected texts has to be worked out from the date. One boundary test replaces the random
// source with lambdas to make the draws predictable; where the real clock or random source is
// used, shape and uniqueness are checked instead of exact values.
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
    // Minutes east of UTC, written as hours and minutes: 765 is 12 × 60 + 45, so +1245, and -330
    // gives -0530. It only labels the time; the clock fields are printed unshifted.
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
  // An ASSERT, because date[26] below needs the full length. The sign is at 26, as the zone takes
  // the last five of 31 characters.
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
  // A domain is refused for an empty label (a dot at either end or two in a row) and for
  // characters such as a blank, @ or >, the last of which would end the ID early.
  for (const auto& c : cases) EXPECT_EQ(IsMessageIdDomain(c.domain), c.usable) << c.domain;
}

TEST(MessageStamps, MessageIdsAreUniqueAndFallBackToLocalhost) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = NewMessageId("site");
    ASSERT_EQ(id.front(), '<');
    ASSERT_EQ(id.substr(id.size() - 6), "@site>");
    // insert returns false in second when the ID is already in the set.
    ASSERT_TRUE(seen.insert(id).second) << "repeated " << id;
  }
  for (const char* domain : {"", "bad domain", "a>b"}) {
    const std::string id = NewMessageId(domain);
    EXPECT_EQ(id.substr(id.size() - 11), "@localhost>") << domain;
  }
}

// Bytes from 252 up would favour the low digits: they are drawn again.
TEST(Boundary, DigitsFromZeroToEightDrawnEvenlyFromTheRandomBytes) {
  // Digits are the remainder of a byte divided by nine, and 252 is 28 × 9, so the bytes below it
  // spread evenly. An even split of the 16128 digits drawn is 1792 each.
  std::vector<int> counts(10, 0);
  unsigned next = 0;
  // next is captured by reference and runs on across calls, so the bytes cycle through 0 to 255
  // however many a call asks for.
  const TRandomSource counting = [&next](void* buffer, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(next++);
  };
  for (int draw = 0; draw < 2016; ++draw) {  // 2016 × 8 bytes: 63 full rounds of 256
    const std::string boundary = BoundaryFromRandom(counting);
    ASSERT_EQ(boundary.size(), 8u);
    for (char c : boundary) {
      ASSERT_GE(c, '0');
      ASSERT_LE(c, '8');
      ++counts[c - '0'];
    }
  }
  // Every value 0 to 251 gives each digit 28 times per round; 252 to 255 are skipped.
  for (int d = 0; d <= 8; ++d) EXPECT_NEAR(counts[d], 16128 / 9, 40) << "digit " << d;

  // The first call gives only FF bytes, which are rejected, and forces a second; that one gives
  // tens, and 10 mod 9 is 1. The counter lives in the lambda, hence mutable.
  const TRandomSource highThenLow = [calls = 0](void* buffer, std::size_t count) mutable {
    std::memset(buffer, calls++ == 0 ? 0xFF : 10, count);
  };
  EXPECT_EQ(BoundaryFromRandom(highThenLow), "11111111");
}

TEST(Boundary, MakeBoundaryDrawsFromTheSystemSource) {
  // Eight digits of nine values make about 43 million boundaries, so even one repeat in 200 draws
  // is rare and the two allowed below hardly ever run out.
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string boundary = MakeBoundary();
    ASSERT_EQ(boundary.size(), 8u);
    ASSERT_EQ(boundary.find_first_not_of("012345678"), std::string::npos);
    seen.insert(boundary);
  }
  // 200 draws in well under a millisecond: a time seed would give one value.
  EXPECT_GE(seen.size(), 198u);
}

// An item of the list can hold line breaks itself, and CR LF, a lone LF and a lone CR all start a
// new line. Text after the boundary still counts as a match; a blank or text before it does not.
TEST(Boundary, OccursOnlyWhereALineStartsWithTwoDashesAndIt) {
  const struct {
    TStringList lines;
    bool occurs;
  } cases[] = {
      {{"--12345678"}, true},
      {{"text", "--12345678-- and more"}, true},
      {{"one item\r\n--12345678\r\nwith breaks"}, true},
      {{"a lone LF\n--12345678"}, true},
      {{"a lone CR\r--12345678"}, true},
      {{" --12345678"}, false},
      {{"-12345678"}, false},
      {{"--1234567"}, false},
      {{"text --12345678"}, false},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(BoundaryOccursIn("12345678", c.lines), c.occurs) << c.lines.Text();
}

// On Windows the backslash and the drive colon separate and a forward slash does not; elsewhere
// only the forward slash does. A path that ends in a separator has an empty name.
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

// Quotes and backslashes get a backslash in front. CR, LF and the zero byte become one blank each,
// so CR LF leaves two, and a name cannot start a new header line.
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
  // Only A to Z change; the two bytes of the UTF-8 letter in front stay as they are.
  EXPECT_EQ(LowerAscii("\xC3\x84rger-Z.Doc"), "\xC3\x84rger-z.doc");
  const struct {
    const char* type;
    bool textual;
  } cases[] = {{"text/plain", true},   {"Text/HTML", true}, {"TEXT/", true},
               {"text", false},        {"texts/x", false},  {"application/pdf", false},
               {"application/octet-stream", false}, {"", false}};
  // What counts is the prefix text/ in any letter case, with the slash: TEXT/ passes with nothing
  // after it, while text alone does not.
  for (const auto& c : cases) EXPECT_EQ(IsTextualContentType(c.type), c.textual) << c.type;
}

}  // namespace
}  // namespace smtpqel
