// The session log file: written once, at destruction, with the lines of every
// session, replacing an older file; the name in force at destruction decides.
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
    probe.ResetFlags();
    probe.Prepare();
    for (const char* line : lines) probe.FLog.Add(line);
    probe.CloseSocket();
  }

  fs::path folder_;
};

TEST_F(MailBaseLog, WrittenOnceAtDestructionWithEverySessionReplacingTheOldFile) {
  const std::string path = PathOf("session.log");
  Write(path, "an older, longer log that must disappear entirely\r\n\r\n\r\n");
  {
    MailBaseProbe probe;
    probe.SetServer("127.0.0.1:25");
    probe.SetLogFileName(path);
    Session(probe, {"220 first greeting", "HELO"});
    Session(probe, {"220 second greeting", ""});
    EXPECT_EQ(Contents(path), "an older, longer log that must disappear entirely\r\n\r\n\r\n")
        << "the log was written before destruction";
  }
  EXPECT_EQ(Contents(path), "220 first greeting\r\nHELO\r\n220 second greeting\r\n\r\n");
}

TEST_F(MailBaseLog, NameInForceAtDestructionDecides) {
  const std::string earlier = PathOf("earlier.log");
  const std::string later = PathOf("later.log");
  Write(later, "untouched");
  {
    MailBaseProbe probe;
    probe.SetServer("127.0.0.1:25");
    probe.SetLogFileName(earlier);
    Session(probe, {"one"});
    probe.SetLogFileName("");
    Session(probe, {"two"});
  }
  EXPECT_FALSE(fs::exists(earlier));
  EXPECT_EQ(Contents(later), "untouched");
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
