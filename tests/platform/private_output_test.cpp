// Session log files natively: created for their owner only, never written
// through a symbolic link or into another user's file, and a refused file is
// left as it was.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/Exception.h"
#include "platform/PrivateOutput.h"
#include "platform/StringList.h"

namespace smtpqel {
namespace {

namespace fs = std::filesystem;

// Writes log lines through TStringList and whole files through ReplacePrivateFile, then looks at
// the mode, content and links left on disk. Each test works in a folder of its own, made in SetUp
// and removed in TearDown. Refusal turns the EFOpenError of a log write into its message, so a
// test can compare the reason as text; ReplacePrivateFile reports through its result and a string
// instead. After each refusal of a link or a foreign file the tests also read the protected file
// again, since an error alone does not show that it was left untouched.
class PrivateOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder bears the name of the running test; removing it first clears what an interrupted
    // run may have left, which would otherwise count as existing files.
    folder_ = fs::temp_directory_path() /
              ("smtpqel_private_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string PathOf(const char* name) const { return (folder_ / name).string(); }
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // next step reads it.
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // What each write raises, with its message; "" when it wrote.
  static std::string Refusal(const std::function<void()>& write) {
    // Only EFOpenError counts as a refusal; another exception passes through and fails the test.
    try {
      write();
    } catch (const EFOpenError& error) {
      return error.Message();
    }
    return "";
  }

  fs::path folder_;
  const TStringList log_{"220 greeting", "AUTH PLAIN"};
};

TEST_F(PrivateOutput, ANewLogFileIsTheOwnersOnlyWhateverTheUmask) {
  // With this mask an ordinary creation mode of 0666 would give 0644, readable by others, so 0600
  // must come from the code under test. The mask belongs to the whole process and is put back
  // before the checks.
  const mode_t earlier = umask(022);
  const std::string saved = PathOf("saved.log"), appended = PathOf("appended.log");
  log_.SaveToFile(saved);
  log_.AppendToFile(appended, 0);
  umask(earlier);
  for (const std::string& path : {saved, appended}) {
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write) << path;
    EXPECT_EQ(Contents(path), "220 greeting\r\nAUTH PLAIN\r\n") << path;
  }
}

TEST_F(PrivateOutput, AnExistingFileOfOurOwnKeepsItsModeAndIsReplacedOrExtended) {
  const std::string path = PathOf("kept.log");
  // The old text is 40 octets and the new one 26, so a save that did not cut the file would leave
  // 14 old octets at its end.
  Write(path, "older session, longer than the new one\r\n");
  // Group read makes the mode differ from the one a new file gets, so a reset mode would show.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  log_.SaveToFile(path);
  EXPECT_EQ(Contents(path), "220 greeting\r\nAUTH PLAIN\r\n");
  // The second argument is the index of the first line to append: 1 leaves out the greeting and
  // adds only "AUTH PLAIN".
  log_.AppendToFile(path, 1);
  EXPECT_EQ(Contents(path), "220 greeting\r\nAUTH PLAIN\r\nAUTH PLAIN\r\n");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(PrivateOutput, ASymbolicLinkIsRefusedAndWhatItPointsToIsUntouched) {
  // The second target is never created: opening the dangling link for creation would make it,
  // which the last check looks for.
  const std::string target = PathOf("target"), missingTarget = PathOf("missing-target");
  Write(target, "someone else's data\n");
  const std::string link = PathOf("link.log"), dangling = PathOf("dangling.log");
  fs::create_symlink(target, link);
  fs::create_symlink(missingTarget, dangling);
  for (const std::string& path : {link, dangling}) {
    const std::string expected = "Cannot create file \"" + path + "\": it is a symbolic link";
    EXPECT_EQ(Refusal([&] { log_.SaveToFile(path); }), expected);
    EXPECT_EQ(Refusal([&] { log_.AppendToFile(path, 0); }), expected);
  }
  EXPECT_EQ(Contents(target), "someone else's data\n");
  EXPECT_FALSE(fs::exists(missingTarget)) << "a dangling link made its target";
}

TEST_F(PrivateOutput, AFileOfAnotherUserIsRefusedAndKeepsItsContent) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const std::string path = PathOf("theirs.log");
  Write(path, "their log\n");
  // Chosen by number, so no account has to exist for it; the same number is expected in the
  // message.
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  const std::string expected = "Cannot create file \"" + path + "\": it belongs to another user (uid 65534)";
  EXPECT_EQ(Refusal([&] { log_.SaveToFile(path); }), expected);
  EXPECT_EQ(Refusal([&] { log_.AppendToFile(path, 0); }), expected);
  EXPECT_EQ(Contents(path), "their log\n") << "the refused file was emptied or written";
}

// Files replaced whole (a renewed secret, a queued message): the old or the new
// bytes, never a mix, the mode kept, nothing left behind, links refused.
TEST_F(PrivateOutput, AReplacedFileHoldsTheNewBytesKeepsItsModeAndLeavesNoTemporaryFile) {
  std::string why;
  const std::string fresh = PathOf("fresh.token");
  ASSERT_TRUE(ReplacePrivateFile(fresh, "first", why)) << why;
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Widened between the two writes: a new file put in the place of the old one would start out
  // owner-only unless the mode were carried over.
  fs::permissions(fresh, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(ReplacePrivateFile(fresh, "second, longer than the first", why)) << why;
  EXPECT_EQ(Contents(fresh), "second, longer than the first");
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Counted before the link and its target are made below, while the replaced file is the only
  // entry there should be.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1) << "a temporary file was left";

  const std::string target = PathOf("target"), link = PathOf("link.token");
  Write(target, "kept\n");
  fs::create_symlink(target, link);
  EXPECT_FALSE(ReplacePrivateFile(link, "new", why));
  EXPECT_EQ(why, "it is a symbolic link");
  EXPECT_EQ(Contents(target), "kept\n");
  // Checked besides the target, because a rename onto the path would replace the link itself and
  // leave the target's content as it was.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_FALSE(ReplacePrivateFile(PathOf("no-such-folder/x"), "new", why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace smtpqel
#endif
