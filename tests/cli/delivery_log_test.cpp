// The delivery log's line (the same for the file and syslog) and the words
// --syslog takes; the line is read back the way a shell or Python's shlex
// splits it, so quoting mistakes show as fields that come apart.
#include <gtest/gtest.h>

#include <map>

#include "cli/CommandLine.h"
#include "cli/DeliveryLog.h"
#include "message/MessageStamps.h"

namespace smtpqel::cli {
namespace {

// The fields of a line: "key=value" words, a value in double quotes with \" and \\ inside.
std::map<std::string, std::string> ReadBack(const std::string& line, std::string& time) {
  // Keys are unique in a well-formed line, so a map loses nothing, and the order of the fields is
  // not checked.
  std::map<std::string, std::string> fields;
  std::size_t at = line.find(' ');
  time = line.substr(0, at);
  // On each pass `at` stands on the space before a field. After the last field it is the line's
  // length or npos, and both end the loop.
  while (at < line.size()) {
    ++at;
    const std::size_t equals = line.find('=', at);
    const std::string key = line.substr(at, equals - at);
    std::string value;
    at = equals + 1;
    if (line[at] == '"') {
      // Spaces and equals signs inside the quotes belong to the value, so a quote left unescaped
      // by the writer would end it early and split the rest into false fields.
      for (++at; line[at] != '"'; ++at) {
        if (line[at] == '\\') ++at;
        value += line[at];
      }
      ++at;
    } else {
      // The last bare value has no space after it: `end` is npos, substr clamps the length to what
      // is left, and the loop stops.
      const std::size_t end = line.find(' ', at);
      value = line.substr(at, end - at);
      at = end;
    }
    // emplace leaves the first value in place and reports false for a repeated key, which fails
    // the calling test without stopping it.
    EXPECT_TRUE(fields.emplace(key, value).second) << "twice: " << key << " in " << line;
  }
  return fields;
}

TEST(DeliveryLog, EveryFieldReadsBackAsItWas) {
  DeliveryRecord record;
  record.account = "work";
  record.sender = "robot@example.org";
  // The display name before the bar is not logged: "to" comes back as the two bare addresses.
  record.recipients = "Ann Smith|ann@example.org,b@example.org";
  record.size = 1234;
  record.server = "mail.example.org:587";
  record.tls = "TLSv1.3";
  record.outcome = "failed";
  // Spaces, quotes, a backslash, an equals sign and a CR LF followed by what looks like a field.
  // The two line-break characters become two spaces, and injected=1 must stay inside the reply.
  record.reply = "RCPT TO:<b@example.org> refused: 550 5.1.1 \"b\" unknown\\ here = no\r\ninjected=1";
  record.exitStatus = 69;
  record.note = "queued as 1";
  const std::string line = DeliveryLogLine("2027-01-02T18:05:00+01:00", record);
  EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  std::string time;
  const auto fields = ReadBack(line, time);
  EXPECT_EQ(time, "2027-01-02T18:05:00+01:00");
  const std::map<std::string, std::string> expected = {
      {"account", "work"}, {"from", "robot@example.org"}, {"to", "ann@example.org,b@example.org"},
      {"size", "1234"}, {"server", "mail.example.org:587"}, {"tls", "TLSv1.3"}, {"outcome", "failed"},
      {"reply", "RCPT TO:<b@example.org> refused: 550 5.1.1 \"b\" unknown\\ here = no  injected=1"},
      {"exit", "69"}, {"note", "queued as 1"}};
  // Comparing whole maps also catches a field too many, such as a separate "injected" key.
  EXPECT_EQ(fields, expected);
  // The top-level settings, no TLS, no note: every field is still there, none empty.
  const std::string bare = DeliveryLogLine("t", DeliveryRecord{});
  const auto bareFields = ReadBack(bare, time);
  EXPECT_EQ(bareFields.at("account"), "-");
  EXPECT_EQ(bareFields.at("tls"), "none");
  // An empty note drops its key, while an empty sender keeps its key with a quoted empty value.
  EXPECT_EQ(bareFields.count("note"), 0u);
  EXPECT_NE(bare.find(" from=\"\""), std::string::npos) << bare;
}

TEST(DeliveryLog, TheTimeIsIso8601WithTheZone) {
  std::tm local{};
  local.tm_year = 2027 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 2;
  local.tm_hour = 8;
  local.tm_min = 5;
  local.tm_sec = 9;
  EXPECT_EQ(Iso8601Time(local, 60), "2027-01-02T08:05:09+01:00");
  // The offset is in minutes east of UTC: -570 is 9 hours 30 minutes west, with one sign for the
  // pair.
  EXPECT_EQ(Iso8601Time(local, -570), "2027-01-02T08:05:09-09:30");
  EXPECT_EQ(Iso8601Time(local, 0), "2027-01-02T08:05:09+00:00");
  // The clock's value cannot be foretold, so the length stands in for the shape: 19 characters of
  // date and time plus 6 of zone.
  EXPECT_EQ(CurrentIso8601Time().size(), std::string("2027-01-02T08:05:09+00:00").size());
}

TEST(DeliveryLog, SyslogTakesOnOrAFacility) {
  // "on" is another word for mail. Names are matched in lower case, and local needs a digit from 0
  // to 7.
  const struct {
    const char* name;
    std::optional<TLogFacility> facility;
  } cases[] = {
      {"on", TLogFacility::Mail},       {"mail", TLogFacility::Mail},     {"user", TLogFacility::User},
      {"daemon", TLogFacility::Daemon}, {"local0", TLogFacility::Local0}, {"local7", TLogFacility::Local7},
      {"local8", std::nullopt},         {"off", std::nullopt},            {"", std::nullopt},
      {"MAIL", std::nullopt},           {"local", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SyslogFacility(c.name), c.facility) << c.name;
  const auto parsed = ParseCommandLine({"--server", "h", "--from", "a@x", "--to", "b@y", "--syslog", "local3",
                                        "--delivery-log", "/tmp/d.log"});
  // This must be an ASSERT: std::get throws when the variant holds the other alternative.
  ASSERT_TRUE(std::holds_alternative<SendRequest>(parsed));
  EXPECT_EQ(std::get<SendRequest>(parsed).syslog, "local3");
  EXPECT_EQ(std::get<SendRequest>(parsed).deliveryLog, "/tmp/d.log");
  const auto refused = ParseCommandLine({"--server", "h", "--from", "a@x", "--to", "b@y", "--syslog", "yes"});
  ASSERT_TRUE(std::holds_alternative<UsageError>(refused));
  EXPECT_EQ(std::get<UsageError>(refused).message,
            "--syslog takes on, or a facility: mail, user, daemon or local0 to local7");
}

}  // namespace
}  // namespace smtpqel::cli
