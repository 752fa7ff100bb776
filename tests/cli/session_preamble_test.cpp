// The start that every mode shares: which local problem is told first when
// several are there, with which of the mode's two statuses, and what a session
// that logs in nowhere leaves out (no secret read, no login set).
#include "cli/SessionPreamble.h"

#include "cli/LocalFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace smtpqel::cli {
namespace {

namespace fs = std::filesystem;

constexpr SessionPreamble::Statuses kStatuses{11, 22};

class Preamble : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("smtpqel-preamble-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    passwordFile_ = (folder_ / "password").string();
    std::ofstream(passwordFile_, std::ios::binary) << "pw\n";
    // A secret's file must be its owner's alone.
    fs::permissions(passwordFile_, fs::perms::owner_read | fs::perms::owner_write);
    request_.server = "mail.example.net";
    request_.userName = "user";
    request_.password = {SecretSource::File, passwordFile_};
    request_.logFile = (folder_ / "session.log").string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  std::string passwordFile_;
  SendRequest request_;
};

TEST_F(Preamble, TheFirstProblemInOrderIsToldWithItsKindsStatus) {
  struct Case {
    const char* name;
    bool badSecret, badBefore, badSessionFile, badAfter;
    int status;                 // 0: ready
    const char* told;           // part of the line on standard error
    std::vector<std::string> ran;  // the mode's own steps that ran
  };
  const Case cases[] = {
      {"nothing wrong", false, false, false, false, 0, "", {"before", "after"}},
      {"all wrong: the secret first", true, true, true, true, 11, "missing-password", {}},
      {"the mode's input before the session files", false, true, true, true, 22, "before failed", {"before"}},
      {"the session files before the input after them", false, false, true, true, 22, "is a folder", {"before"}},
      {"the input after the session files", false, false, false, true, 22, "after failed", {"before", "after"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendRequest request = request_;
    if (c.badSecret) request.password.where = (folder_ / "missing-password").string();
    if (c.badSessionFile) request.logFile = folder_.string();
    SessionPreamble preamble(request, true, kStatuses);
    std::vector<std::string> ran;
    testing::internal::CaptureStderr();
    const std::optional<int> status = preamble.ReadLocal(
        [&] {
          ran.push_back("before");
          if (c.badBefore) throw LocalFileProblem("before failed");
        },
        [&] {
          ran.push_back("after");
          if (c.badAfter) throw LocalFileProblem("after failed");
        });
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status.value_or(0), c.status);
    EXPECT_EQ(ran, c.ran);
    if (c.status) {
      EXPECT_EQ(told.rfind("smtpqel: ", 0), 0u) << told;
      EXPECT_NE(told.find(c.told), std::string::npos) << told;
    } else {
      EXPECT_EQ(told, "");
    }
  }
}

TEST_F(Preamble, TheLoginIsSetOnlyForASessionThatLogsIn) {
  struct Case {
    const char* name;
    bool logsIn;
    std::string passwordFile;
    const char* userName;
    const char* password;
  };
  // Without a login the password file is missing: reading it would be refused.
  const Case cases[] = {
      {"logs in", true, passwordFile_, "user", "pw"},
      {"logs in nowhere", false, (folder_ / "missing-password").string(), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendRequest request = request_;
    request.password.where = c.passwordFile;
    SessionPreamble preamble(request, c.logsIn, kStatuses);
    ASSERT_EQ(preamble.ReadLocal(), std::nullopt);
    TSMTP smtp;
    preamble.Apply(smtp);
    EXPECT_EQ(smtp.Server(), "mail.example.net");
    EXPECT_EQ(smtp.LogFileName(), request.logFile);
    EXPECT_EQ(smtp.UserName(), c.userName);
    EXPECT_TRUE(smtp.Password().Reveal() == c.password) << "not the password expected";
  }
}

}  // namespace
}  // namespace smtpqel::cli
