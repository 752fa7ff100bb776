// The caches keep a token until 5 minutes before it expires; the file cache
// keeps it in a private file and does not trust one that others could read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "oauth/TokenCache.h"

namespace smtpqel {
namespace {

TEST(ProcessTokenCache, KeepsATokenUntilFiveMinutesBeforeItExpires) {
  TProcessTokenCache& cache = TProcessTokenCache::Shared();
  cache.Store("key-a", {"token-a", 10'000});
  EXPECT_EQ(cache.Find("key-a", 10'000 - kRenewBeforeSeconds - 1)->accessToken, "token-a");
  EXPECT_FALSE(cache.Find("key-b", 0).has_value());
  EXPECT_FALSE(cache.Find("key-a", 10'000 - kRenewBeforeSeconds).has_value());
  cache.Store("key-a", {"token-a2", 20'000});
  cache.Drop("key-a");
  EXPECT_FALSE(cache.Find("key-a", 0).has_value());
}

class FileTokenCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("smtpqel-token-cache-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

#ifndef _WIN32
// File modes are the native build's protection; the Windows build keeps its
// tokens in the process and this file's owner checks do not apply there.
TEST_F(FileTokenCacheTest, StoresPrivatelyAndFindsOnlyFreshTokens) {
  const TFileTokenCache cache((folder_ / "smtpqel").string());
  std::string why;
  ASSERT_TRUE(cache.Store("key", {"the-token", 5'000}, why)) << why;
  struct stat file {}, folder {};
  ASSERT_EQ(::stat(cache.PathOf("key").c_str(), &file), 0);
  ASSERT_EQ(::stat((folder_ / "smtpqel").c_str(), &folder), 0);
  EXPECT_EQ(file.st_mode & 07777, 0600u);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(cache.Find("key", 4'000)->accessToken, "the-token");
  EXPECT_FALSE(cache.Find("key", 4'700).has_value());
  EXPECT_FALSE(cache.Find("other key", 0).has_value());
  ::chmod(cache.PathOf("key").c_str(), 0644);
  EXPECT_FALSE(cache.Find("key", 0).has_value());
  cache.Drop("key");
  EXPECT_FALSE(std::filesystem::exists(cache.PathOf("key")));
}
#endif

TEST_F(FileTokenCacheTest, AGarbledFileIsNoToken) {
  const TFileTokenCache cache(folder_.string());
  std::string why;
  ASSERT_TRUE(cache.Store("key", {"t", 9'000}, why)) << why;
  for (const char* text : {"", "expires\n", "expires x\ntoken\n", "expires 9000\n\n", "token only\n",
                           "expires 9000\r\n\r\n"}) {
    std::ofstream(cache.PathOf("key"), std::ios::trunc | std::ios::binary) << text;
    EXPECT_FALSE(cache.Find("key", 0).has_value()) << text;
  }
  // CR LF line ends are line ends, not part of the token.
  std::ofstream(cache.PathOf("key"), std::ios::trunc | std::ios::binary) << "expires 9000\r\ntok\r\n";
  const auto found = cache.Find("key", 0);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->accessToken, "tok");
}

}  // namespace
}  // namespace smtpqel
