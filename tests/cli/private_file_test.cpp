// The rules for trusting a file that chooses commands (the configuration) or
// holds a secret, judged on the facts of the opened file: its owner, then who
// else may read or write it.
#include <gtest/gtest.h>

#include "cli/PrivateFile.h"

namespace smtpqel::cli {
namespace {

constexpr std::uint32_t kUs = 1000, kRoot = 0, kOther = 65534;

TFileAccess Facts(std::uint32_t owner, std::uint32_t mode) { return {true, true, owner, mode}; }

TEST(PrivateFile, OwnerAndModeDecidePerKindOfFile) {
  const std::string otherOwner = " belongs to another user (uid 65534), not to you or root: only a file of your own or root's is used";
  const struct {
    std::uint32_t owner, mode;
    FileTrust kind;
    std::string reason;  // after "<what> <path>"; "" when trusted
  } cases[] = {
      {kUs, 0600, FileTrust::Settings, ""},
      {kUs, 0644, FileTrust::Settings, ""},  // readable by others: it holds no secret
      {kRoot, 0644, FileTrust::Settings, ""},  // /etc/smtpqel.conf for every user
      {kUs, 0664, FileTrust::Settings, " can be written by other users (mode 0664): chmod go-w /f"},
      {kUs, 0602, FileTrust::Settings, " can be written by other users (mode 0602): chmod go-w /f"},
      {kRoot, 0666, FileTrust::Settings, " can be written by other users (mode 0666): chmod go-w /f"},
      {kOther, 0600, FileTrust::Settings, otherOwner},
      {kOther, 0644, FileTrust::Settings, otherOwner},
      {kUs, 0600, FileTrust::Secret, ""},
      {kUs, 0400, FileTrust::Secret, ""},
      {kRoot, 0600, FileTrust::Secret, ""},
      {kUs, 0640, FileTrust::Secret, " can be read or written by other users (mode 0640): chmod 600 /f"},
      {kUs, 0604, FileTrust::Secret, " can be read or written by other users (mode 0604): chmod 600 /f"},
      {kUs, 0620, FileTrust::Secret, " can be read or written by other users (mode 0620): chmod 600 /f"},
      {kRoot, 0644, FileTrust::Secret, " can be read or written by other users (mode 0644): chmod 600 /f"},
      {kOther, 0600, FileTrust::Secret, otherOwner},
  };
  for (const auto& c : cases) {
    const std::string reason = UntrustedReason(Facts(c.owner, c.mode), kUs, c.kind, "/f", "the file");
    EXPECT_EQ(reason, c.reason.empty() ? "" : "the file /f" + c.reason)
        << "owner " << c.owner << ", mode " << std::oct << c.mode << (c.kind == FileTrust::Secret ? ", secret" : ", settings");
  }
}

TEST(PrivateFile, RootTrustsOnlyItsOwnAndNothingIsJudgedWhereNothingIsKnown) {
  EXPECT_NE(UntrustedReason(Facts(kUs, 0600), kRoot, FileTrust::Settings, "/f", "the file"), "")
      << "root took a user's configuration";
  EXPECT_EQ(UntrustedReason(Facts(kRoot, 0600), kRoot, FileTrust::Secret, "/f", "the file"), "");
  // A terminal as /dev/stdin is the system's, not the caller's choice of content.
  EXPECT_EQ(UntrustedReason({true, false, kOther, 0620}, kUs, FileTrust::Secret, "/f", "the file"), "");
  // Windows: no owner and mode bits to judge.
  EXPECT_EQ(UntrustedReason({}, kUs, FileTrust::Secret, "/f", "the file"), "");
}

}  // namespace
}  // namespace smtpqel::cli
