// The session log file: each session's lines reach it as the session ends, the
// first session starting it afresh; memory holds the latest session only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "MailBaseProbe.h"

namespace smtpqel::test {
namespace {

namespace fs = std::filesystem;

class MailBaseLog : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("smtpqel_log_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string PathOf(const char* name) const { return (folder_ / name).string(); }

  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  // A session as the subclass runs it, with the lines it would log.
  static void Session(MailBaseProbe& probe, std::initializer_list<const char*> lines) {
    probe.StartSessionLog();
    probe.ResetFlags();
    probe.Prepare();
    for (const char* line : lines) probe.FLog.Add(line);
    probe.CloseSocket();
    probe.FinishSessionLog();
  }

  fs::path folder_;
};

TEST_F(MailBaseLog, EachSessionReachesTheFileAsItEndsAndMemoryKeepsOnlyTheLatest) {
  const std::string path = PathOf("session.log");
  Write(path, "an older, longer log that must disappear entirely\r\n\r\n\r\n");
  {
    MailBaseProbe probe;
    probe.SetServer("127.0.0.1:25");
    probe.SetLogFileName(path);
    Session(probe, {"220 first greeting", "HELO"});
    EXPECT_EQ(Contents(path), "220 first greeting\r\nHELO\r\n") << "the first session starts the file afresh";
    Session(probe, {"220 second greeting", ""});
    EXPECT_EQ(Contents(path), "220 first greeting\r\nHELO\r\n220 second greeting\r\n\r\n");
    EXPECT_EQ(probe.Log().Count(), 2u) << "only the latest session stays in memory";
  }
  EXPECT_EQ(Contents(path), "220 first greeting\r\nHELO\r\n220 second greeting\r\n\r\n")
      << "destruction adds nothing";
}

TEST_F(MailBaseLog, LinesAddedAfterASessionEndedFollowAtTheNextEnd) {
  // A session that fails its own checks logs its error line without a new
  // start: the file must get that line once, not the whole log again.
  const std::string path = PathOf("late.log");
  MailBaseProbe probe;
  probe.SetServer("127.0.0.1:25");
  probe.SetLogFileName(path);
  Session(probe, {"one"});
  probe.FLog.Add("Error: late");
  probe.FinishSessionLog();
  EXPECT_EQ(Contents(path), "one\r\nError: late\r\n");
}

TEST_F(MailBaseLog, EachNameGetsTheSessionsThatNamedIt) {
  const std::string earlier = PathOf("earlier.log");
  const std::string later = PathOf("later.log");
  Write(later, "an older log");
  {
    MailBaseProbe probe;
    probe.SetServer("127.0.0.1:25");
    probe.SetLogFileName(earlier);
    Session(probe, {"one"});
    probe.SetLogFileName("");
    Session(probe, {"two"});
    probe.SetLogFileName(later);
    Session(probe, {"three"});
  }
  EXPECT_EQ(Contents(earlier), "one\r\n");
  EXPECT_EQ(Contents(later), "three\r\n");
}

TEST_F(MailBaseLog, AnObjectWithoutSessionsStillLeavesItsEmptyFile) {
  const std::string path = PathOf("idle.log");
  Write(path, "an older log");
  {
    MailBaseProbe probe;
    probe.SetLogFileName(path);
  }
  EXPECT_EQ(Contents(path), "");
}

TEST_F(MailBaseLog, UnwritableLogFileDoesNotLeaveTheDestructor) {
  const std::string paths[] = {PathOf("missing-folder/x.log"), folder_.string()};
  for (const std::string& path : paths) {
    EXPECT_NO_THROW({
      MailBaseProbe probe;
      probe.SetServer("127.0.0.1:25");
      probe.SetLogFileName(path);
      Session(probe, {"line"});
    }) << path;
  }
  // The component released its window and timer all the same: a new one on
  // this thread works as before.
  MailBaseProbe after;
  after.ResetFlags();
  after.SetTimeOut(1);
  after.StartTimer();
  after.FTimer->SetInterval(10);
  EXPECT_TRUE(PumpUntil([&] { return after.FTimedOut; }, 2000));
}

}  // namespace
}  // namespace smtpqel::test
