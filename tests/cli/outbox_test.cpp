// The outbox's files: the envelope's text both ways, a message queued whole
// and private, the order --flush takes them in, and what counts as queued.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/Outbox.h"

namespace smtpqel::cli {
namespace {

namespace fs = std::filesystem;

class OutboxFolder : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("outbox-test-" + NewQueueId());
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Folder() const { return (folder_ / "queue").string(); }

  static std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  fs::path folder_;
};

TEST(Outbox, TheEnvelopeReadsBackAndWhatIsNoneIsRefused) {
  const QueuedEnvelope cases[] = {
      {"robot@example.org", "admin@example.org", ""},
      {"robot@example.org", "a@example.org,Ann Smith|ann@example.org,|\"a|b\"@example.org", "work"},
  };
  for (const auto& envelope : cases) {
    const QueuedEnvelope back = ParseEnvelope(EnvelopeText(envelope));
    EXPECT_EQ(back.from, envelope.from);
    EXPECT_EQ(back.recipients, envelope.recipients);
    EXPECT_EQ(back.account, envelope.account);
  }
  for (const char* text : {"", "from: a@x\n", "to: b@y\n", "from: a@x\nto: b@y\nserver: evil\n", "from a@x\nto: b@y\n"})
    EXPECT_THROW(ParseEnvelope(text), OutboxProblem) << text;
}

TEST_F(OutboxFolder, MessagesAreQueuedWholePrivateAndListedOldestFirst) {
  EXPECT_TRUE(QueuedMessages(Folder()).empty());
  const QueuedMessage first = QueueMessage(Folder(), "Subject: 1\r\n\r\none\r\n", {"a@x", "b@y", ""});
  const QueuedMessage second = QueueMessage(Folder(), "Subject: 2\r\n\r\ntwo\r\n", {"a@x", "c@y,d@y", "work"});
#ifndef _WIN32
  // Nobody else reads what waits (Windows files take the folder's rights).
  struct stat info{};
  ASSERT_EQ(stat(Folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  for (const std::string& path : {first.messagePath, first.envelopePath, second.messagePath}) {
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
  }
#endif
  EXPECT_EQ(Read(second.messagePath), "Subject: 2\r\n\r\ntwo\r\n");
  // A message file whose envelope never came is no message; nor is a stray file.
  std::ofstream(Folder() + "/00000000000000000001-deadbeef.mail") << "Subject: half\r\n\r\n";
  std::ofstream(Folder() + "/notes.txt") << "x";
  const std::vector<QueuedMessage> waiting = QueuedMessages(Folder());
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting[0].id, first.id);
  EXPECT_EQ(waiting[1].id, second.id);
  EXPECT_EQ(ReadEnvelope(waiting[1]).recipients, "c@y,d@y");
  EXPECT_EQ(ReadEnvelope(waiting[1]).account, "work");
  std::string why;
  EXPECT_TRUE(RemoveQueued(waiting[0], why)) << why;
  EXPECT_FALSE(fs::exists(first.messagePath));
  EXPECT_FALSE(RemoveQueued(waiting[0], why));
  ASSERT_EQ(QueuedMessages(Folder()).size(), 1u);
  EXPECT_EQ(QueuedMessages(Folder())[0].id, second.id);
}

// Two flushes at once (a cron job that overlaps the last one): each message
// is taken by one of them only, and one given back waits again.
TEST_F(OutboxFolder, AMessageIsTakenByOneFlushOnly) {
  QueueMessage(Folder(), "Subject: 1\r\n\r\none\r\n", {"a@x", "b@y", ""});
  std::vector<QueuedMessage> mine = QueuedMessages(Folder());
  std::vector<QueuedMessage> theirs = QueuedMessages(Folder());
  ASSERT_EQ(mine.size(), 1u);
  ASSERT_TRUE(ClaimQueued(mine[0]));
  EXPECT_FALSE(ClaimQueued(theirs[0]));
  EXPECT_TRUE(QueuedMessages(Folder()).empty());
  ASSERT_EQ(ClaimedMessages(Folder()).size(), 1u);
  EXPECT_EQ(ReadEnvelope(mine[0]).recipients, "b@y");
  ReleaseQueued(mine[0]);
  EXPECT_TRUE(ClaimedMessages(Folder()).empty());
  ASSERT_EQ(QueuedMessages(Folder()).size(), 1u);
  // Giving back what was never taken changes nothing.
  ReleaseQueued(theirs[0]);
  EXPECT_EQ(QueuedMessages(Folder())[0].envelopePath, mine[0].envelopePath);
  ASSERT_TRUE(ClaimQueued(mine[0]));
  std::string why;
  EXPECT_TRUE(RemoveQueued(mine[0], why)) << why;
  EXPECT_TRUE(QueuedMessages(Folder()).empty());
  EXPECT_TRUE(ClaimedMessages(Folder()).empty());
  EXPECT_TRUE(fs::is_empty(Folder()));
}

TEST_F(OutboxFolder, AFolderThatCannotBeMadeIsNamed) {
  std::ofstream(folder_.string()) << "a file where the folder should be";
  try {
    QueueMessage(Folder(), "Subject: s\r\n\r\n", {"a@x", "b@y", ""});
    ADD_FAILURE() << "queued under a file";
  } catch (const OutboxProblem& problem) {
    EXPECT_NE(std::string(problem.what()).find("the outbox " + Folder() + " cannot be made"), std::string::npos)
        << problem.what();
  }
  fs::remove(folder_);
}

}  // namespace
}  // namespace smtpqel::cli
